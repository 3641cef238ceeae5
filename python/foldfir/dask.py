"""foldfir over chunked arrays: a dask array filtered along any axis, however that axis is
chunked, gives exactly the bits of one :func:`foldfir.filter_block` call over the whole array.

Every chunk is one task that filters its own samples from a state of its own, so the chunks
compute in parallel, on the threaded scheduler or on the processes of a dask.distributed
cluster. The state a chunk starts from is the state the one call would hold at the chunk's
first sample: the state after a run of samples holds nothing but the last L of them (L the
state's length), at positions that follow from the write position alone. For a chunk that
starts s samples into the array the write position is ``(tap - s) mod L``, and its state is
built from the L samples before it: the array's, and, for a chunk less than L samples in, the
initial state's, taken as the samples that came before the array. The filter's arithmetic
does not depend on the write position, only on which sample sits how many steps back, so each
chunk computes the very operations of the one call.

Nothing in the task graph holds the plug-in: a task names a function of this module, the
coefficients and plain numbers, and the first task a worker process runs loads the plug-in
there (:func:`foldfir.default_plugin`), once per process.

Threads: a call of the plug-in shares its work among threads of its own, all calls of one
process together never more than the processor has, capped per call by ``FOLDFIR_THREADS`` in
the process's environment when the plug-in loads. On the threaded scheduler, one process, that
budget already keeps the scheduler's threads and the plug-in's from oversubscribing the cores.
Worker processes each have the whole budget, so a cluster of several on one machine caps the
plug-in in each: :func:`local_cluster` gives every worker its share of the cores as dask
threads and sets ``FOLDFIR_THREADS`` in its environment so that the threads that run tasks
times the threads of each call stay within the share (:func:`worker_environment` gives that
setting for workers started another way).

dask is optional for the package: this module needs ``dask[array]`` (Debian's python3-dask),
:func:`local_cluster` also distributed (python3-distributed) and :func:`filter_dataarray`
xarray (python3-xarray).
"""

import operator
import os

import numpy as np

import foldfir
from ._errors import ArgumentError
from ._operands import axis_error, computing_precision

try:
    import dask.array as da
except ImportError as error:
    raise ImportError(
        "foldfir.dask needs dask's arrays: on Debian, apt-get install python3-dask (and "
        "python3-distributed for a cluster, python3-xarray for DataArrays); elsewhere, "
        "pip install 'dask[array]' distributed xarray") from error

__all__ = ["filter_array", "filter_dataarray", "local_cluster", "worker_environment"]


def filter_array(b, x, *, zi=None, tap=0, axis=0, symmetric="check", zi_is_state=False,
                 dtype=None, final_state=False):
    """Filters the dask array ``x`` along ``axis``: returns a lazy dask array with the chunks of
    ``x`` whose every bit is that of ``filter_block(b, x, zi=zi, tap=tap, axis=axis)[0]``, the
    one call over the whole array, however ``x`` is chunked (chunks of one sample, chunks
    shorter than the filter, uneven chunks, chunks along the channel axes too).

    The arguments are those of :func:`foldfir.filter_block`; ``x`` may also be anything
    ``dask.array.asarray`` takes. ``zi`` must be laid out as ``x`` is, with its L positions
    along ``axis`` (``zi=None``: N zeros, as in filter_block). The precision is filter_block's:
    that of ``x`` (single for float32 and complex64, double otherwise) unless ``dtype`` names
    another, and the result's dtype is that of the one call's output. The arguments are checked
    now, by the plug-in on a block of one sample, so a call it would refuse raises
    :class:`foldfir.ArgumentError` here rather than when the result is computed (values that
    rounding to float32 would make infinities raise TypeError when their chunk is computed).

    With ``final_state=True`` it returns ``(y, zf, tap)``: ``zf``, a lazy dask array, and the
    int ``tap`` are the one call's final state and write position, to go on with the stream
    past the array's end.

    >>> import dask.array as da
    >>> x = da.from_array(np.arange(12.0).reshape(6, 2), chunks=(4, 1))
    >>> y = filter_array([1.0, 2.0, 3.0, 2.0, 1.0], x)
    >>> y.chunks, y.compute()[:, 0]
    (((4, 2), (1, 1)), array([ 0.,  2.,  8., 20., 36., 54.]))
    """
    x = da.asarray(x)
    if x.ndim == 0:
        raise ArgumentError(None, "x must have at least one axis, the samples'")
    axis = foldfir._integer(axis, "axis")
    if not -x.ndim <= axis < x.ndim:
        raise axis_error(axis, x.ndim)
    axis %= x.ndim
    coeffs = np.array(b)
    num_coeffs = coeffs.size
    num_samples = x.shape[axis]
    if zi is None:
        zi = np.zeros(_with_extent(x.shape, axis, num_coeffs),
                      dtype=computing_precision(dtype, x.dtype)[0])
    else:
        zi = np.asarray(zi)
        if zi.ndim != x.ndim or _with_extent(zi.shape, axis, 0) != _with_extent(x.shape, axis, 0):
            raise ArgumentError(None, f"zi must be laid out as x is, {x.shape}, with its "
                                      f"positions along axis {axis}; it has the shape {zi.shape}")
    tap = operator.index(tap)

    # The plug-in's own checks, and the outputs' dtypes, from one sample (none if x has none).
    probe = np.zeros(_with_extent(x.shape, axis, min(num_samples, 1)), dtype=x.dtype)
    probe_y, probe_zf, _ = foldfir.filter_block(coeffs, probe, zi=zi, tap=tap, axis=axis,
                                                symmetric=symmetric, zi_is_state=zi_is_state,
                                                dtype=dtype)
    length = zi.shape[axis]
    meta = np.empty((0,) * x.ndim, dtype=probe_y.dtype)
    if num_coeffs == 1:
        # A single coefficient scales each sample and leaves the state and tap as they are; the
        # state's values play no part, only whether it is complex.
        state = np.zeros(1, dtype=zi.dtype)
        y = da.map_blocks(_scaled_chunk, x, coeffs=coeffs, state=state, axis=axis,
                          symmetric=symmetric, chosen_dtype=dtype, meta=meta,
                          name="foldfir-scale")
    else:
        # The samples before each chunk, along axis: the initial state's L samples in the order
        # they came, then the array's (a real sample beside a complex state becomes (x, +0), as
        # it does in the plug-in's state).
        extended = da.concatenate([_samples_before(zi, tap, axis, x.chunks), x], axis=axis)
        starts = np.cumsum((0,) + x.chunks[axis][:-1])
        index = [slice(None)] * x.ndim
        histories = []
        for start in starts:
            index[axis] = slice(start, start + length)
            histories.append(extended[tuple(index)])
        histories = da.concatenate(histories, axis=axis).rechunk({axis: length})
        y = da.map_blocks(_filter_chunk, x, histories, coeffs=coeffs, tap=tap, axis=axis,
                          symmetric=symmetric, chosen_dtype=dtype, meta=meta, chunks=x.chunks,
                          name="foldfir-filter")
    if not final_state:
        return y
    if num_coeffs == 1 or num_samples == 0:
        # Nothing moves the state; the plug-in converts it as the one call's output would.
        empty = np.zeros(_with_extent(x.shape, axis, 0), dtype=x.dtype)
        _, zf, final_tap = foldfir.filter_block(coeffs, empty, zi=zi, tap=tap, axis=axis,
                                                symmetric=symmetric, zi_is_state=True,
                                                dtype=dtype)
        return y, da.from_array(zf, chunks=_with_extent(x.chunks, axis, (length,))), final_tap
    final_tap = (tap - num_samples) % length if np.prod(probe.shape) else 0
    index[axis] = slice(num_samples, num_samples + length)
    # As a complex zf holds it, a real sample is (x, +0).
    zf = extended[tuple(index)].rechunk({axis: length}).map_blocks(
        _state_of, tap=final_tap, axis=axis, name="foldfir-final-state").astype(probe_zf.dtype)
    return y, zf, final_tap


def filter_dataarray(b, array, dim, *, zi=None, tap=0, symmetric="check", zi_is_state=False,
                     dtype=None, final_state=False):
    """:func:`filter_array` over the dimension ``dim`` of an xarray DataArray (backed by dask or
    NumPy): returns a DataArray with the dimensions, coordinates, attributes and name of
    ``array`` whose data is the lazy filtered dask array.

    ``zi`` is laid out as ``array`` is, with the state's positions along ``dim``; a DataArray
    with the same dimension names may come in any order of them. With ``final_state=True`` it
    returns ``(y, zf, tap)``, ``zf`` a DataArray of the state, with the coordinates of the
    other dimensions.
    """
    import xarray

    axis = array.get_axis_num(dim)
    if isinstance(zi, xarray.DataArray):
        zi = zi.transpose(*array.dims).data
    result = filter_array(b, array.data, zi=zi, tap=tap, axis=axis, symmetric=symmetric,
                          zi_is_state=zi_is_state, dtype=dtype, final_state=final_state)
    if not final_state:
        return array.copy(data=result)
    y, zf, final_tap = result
    coords = {name: coord for name, coord in array.coords.items() if dim not in coord.dims}
    return (array.copy(data=y),
            xarray.DataArray(zf, dims=array.dims, coords=coords, attrs=array.attrs),
            final_tap)


def worker_environment(cores, threads):
    """The environment of a worker process that runs ``threads`` tasks at once on ``cores``
    cores: ``FOLDFIR_THREADS`` at the share of a task, at least 1, so that the plug-in's calls
    together use no more threads than the cores."""
    return {"FOLDFIR_THREADS": str(max(1, cores // max(1, threads)))}


def local_cluster(n_workers, threads_per_worker=None, **kwargs):
    """A ``dask.distributed.LocalCluster`` of ``n_workers`` worker processes that share the
    cores this process may run on: each worker runs ``threads_per_worker`` tasks at once (by
    default its share of the cores, at least 1) and its plug-in as many threads per call as
    leaves the share undivided (:func:`worker_environment`; with the default threads, one: the
    chunks run in parallel, each call on its task's thread). Further keywords go to LocalCluster
    (``host``, ``dashboard_address``, ``memory_limit``, ...); an ``env`` given there is kept,
    ``FOLDFIR_THREADS`` added unless it names one."""
    from dask.distributed import LocalCluster

    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    share = max(1, cores // n_workers)
    threads = share if threads_per_worker is None else threads_per_worker
    env = {**worker_environment(share, threads), **kwargs.pop("env", {})}
    return LocalCluster(n_workers=n_workers, threads_per_worker=threads, processes=True, env=env,
                        **kwargs)


def _with_extent(shape, axis, extent):
    return tuple(shape[:axis]) + (extent,) + tuple(shape[axis + 1:])


def _samples_before(zi, tap, axis, chunks):
    """The initial state as the L samples before the array, oldest first, in a dask array
    chunked along the other axes as the array is: position (tap + 1 + k) mod L holds the sample
    k + 1 steps before the first, so the i-th oldest of L is at (tap - i) mod L."""
    length = zi.shape[axis]
    samples = np.take(zi, (tap - np.arange(length)) % length, axis=axis)
    return da.from_array(samples, chunks=_with_extent(chunks, axis, (length,)))


def _state_of(samples, tap, axis):
    """The state whose write position is ``tap`` after the L ``samples`` (along axis, oldest
    first): the sample k steps old, ``samples[L - 1 - k]``, at (tap + 1 + k) mod L."""
    length = samples.shape[axis]
    steps = (np.arange(length) - tap - 1) % length
    return np.take(samples, length - 1 - steps, axis=axis)


def _filter_chunk(x, history, coeffs, tap, axis, symmetric, chosen_dtype, block_info=None):
    """One chunk from the state of the one call at its first sample, which ``history`` holds as
    the L samples before it (converted to the chunk's precision as the one call converts its
    state)."""
    start = block_info[0]["array-location"][axis][0]
    chunk_tap = (tap - start) % history.shape[axis]
    y, _, _ = foldfir.filter_block(coeffs, x, zi=_state_of(history, chunk_tap, axis),
                                   tap=chunk_tap, axis=axis, symmetric=symmetric,
                                   zi_is_state=True, dtype=chosen_dtype)
    return y


# chosen_dtype is filter_block's dtype: map_blocks keeps a keyword dtype for itself.
def _scaled_chunk(x, coeffs, state, axis, symmetric, chosen_dtype):
    zi = np.broadcast_to(state, _with_extent(x.shape, axis, 1))
    return foldfir.filter_block(coeffs, x, zi=zi, axis=axis, symmetric=symmetric,
                                dtype=chosen_dtype)[0]
