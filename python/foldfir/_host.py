"""The stand-in host through ctypes: its library, its arrays and plug-in calls.

The host library (libovhost.so) is loaded once per process with RTLD_GLOBAL, because a plug-in
that the host loads takes the host's array library (the ov* functions) from the libraries already
loaded globally. Everything goes through the host's C interface (standin/cApi.h), which runs each
plug-in call in the host's call scope on the calling thread and reports failures by return value.
"""

import ctypes
import os
import threading
from pathlib import Path

import numpy as np

# The build tree this package sits beside: python/foldfir/ -> the repository's build/default/.
_BUILD_DIR = Path(__file__).resolve().parent.parent.parent / "build" / "default"
DEFAULT_HOST_PATH = _BUILD_DIR / "standin" / "libovhost.so"
DEFAULT_PLUGIN_PATH = _BUILD_DIR / "gateway" / "foldfir.so"

HOST_ENV = "FOLDFIR_HOST"
PLUGIN_ENV = "FOLDFIR_PLUGIN"

# The host's extents are C ints.
_MAX_EXTENT = 2**31 - 1


class HostError(RuntimeError):
    """A failure the stand-in host reported: a plug-in call that ended with an error, or a host
    operation (loading a plug-in, making an array) that failed.

    ``identifier`` is the host's identifier (``"foldfir:..."`` for the plug-in's own checks,
    ``"standin:..."`` for the host's) and ``message`` its text.
    """

    def __init__(self, identifier, message):
        super().__init__(f"{identifier}: {message}")
        self.identifier = identifier
        self.message = message


def _resolve(path, env, default, what):
    if path is None:
        path = os.environ.get(env) or default
    path = Path(path)
    if not path.is_file():
        raise FileNotFoundError(
            f"no {what} at {path}: build it (cmake --build --preset default) or give its path "
            f"(argument or the {env} environment variable)"
        )
    return path.resolve()


def host_path(path=None):
    """The stand-in host library to load: ``path``, else $FOLDFIR_HOST, else the build tree's."""
    return _resolve(path, HOST_ENV, DEFAULT_HOST_PATH, "stand-in host library")


def plugin_path(path=None):
    """The plug-in to load: ``path``, else $FOLDFIR_PLUGIN, else the build tree's."""
    return _resolve(path, PLUGIN_ENV, DEFAULT_PLUGIN_PATH, "plug-in")


_c_double_p = ctypes.POINTER(ctypes.c_double)
_c_int_p = ctypes.POINTER(ctypes.c_int)

# name: (result type, argument types)
_PROTOTYPES = {
    "standinErrorIdentifier": (ctypes.c_char_p, []),
    "standinErrorMessage": (ctypes.c_char_p, []),
    "standinCreateDoubleArray": (
        ctypes.c_void_p,
        [ctypes.c_int, _c_int_p, _c_double_p, _c_double_p],
    ),
    "standinDestroyArray": (None, [ctypes.c_void_p]),
    "standinArrayDims": (ctypes.c_int, [ctypes.c_void_p, _c_int_p, ctypes.c_int]),
    "standinArrayIsComplex": (ctypes.c_int, [ctypes.c_void_p]),
    "standinArrayCopyData": (ctypes.c_int, [ctypes.c_void_p, _c_double_p, _c_double_p]),
    "standinLoadPlugin": (ctypes.c_void_p, [ctypes.c_char_p]),
    "standinUnloadPlugin": (None, [ctypes.c_void_p]),
    "standinCallPlugin": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.c_int,
            ctypes.POINTER(ctypes.c_void_p),
            ctypes.c_int,
            ctypes.POINTER(ctypes.c_void_p),
        ],
    ),
    "standinFailNextCallAt": (None, [ctypes.c_size_t]),
    "standinLiveArrays": (ctypes.c_size_t, []),
}

_lock = threading.Lock()
_library = None
_library_path = None


def host_library(path=None):
    """The stand-in host's library, loaded on first use from :func:`host_path`.

    A process has one host: asking for another library once one is loaded raises RuntimeError.
    """
    global _library, _library_path
    with _lock:
        if _library is not None:
            if path is not None and host_path(path) != _library_path:
                raise RuntimeError(
                    f"the stand-in host is already loaded from {_library_path}; "
                    f"a process cannot load another one ({path})"
                )
            return _library
        resolved = host_path(path)
        library = ctypes.CDLL(str(resolved), mode=ctypes.RTLD_GLOBAL)
        for name, (restype, argtypes) in _PROTOTYPES.items():
            function = getattr(library, name)
            function.restype = restype
            function.argtypes = argtypes
        _library, _library_path = library, resolved
        return library


def last_error(library):
    """The identifier and message of the last host failure on this thread, as a HostError."""
    identifier = library.standinErrorIdentifier().decode("utf-8", "replace")
    message = library.standinErrorMessage().decode("utf-8", "replace")
    return HostError(identifier, message)


def host_dims(shape):
    """The host's dimension vector for a NumPy shape. The host makes no extents 0x0 and one
    extent n an n x 1 column, so a 0-d array goes as 1x1 and a 1-d one as a column."""
    dims = [1, 1] if len(shape) == 0 else list(shape)
    if any(extent > _MAX_EXTENT for extent in dims):
        raise ValueError(f"shape {shape} has an extent beyond the host's {_MAX_EXTENT}")
    return dims


def _double_pointer(array):
    return array.ctypes.data_as(_c_double_p)


def to_host(library, array):
    """A new host array holding a float64 or complex128 array's values, column-major; the caller
    destroys it."""
    dims = host_dims(array.shape)
    dims_c = (ctypes.c_int * len(dims))(*dims)
    if array.dtype == np.complex128:
        re = np.asfortranarray(array.real)
        im = np.asfortranarray(array.imag)
        handle = library.standinCreateDoubleArray(
            len(dims), dims_c, _double_pointer(re), _double_pointer(im)
        )
    elif array.dtype == np.float64:
        re = np.asfortranarray(array)
        handle = library.standinCreateDoubleArray(len(dims), dims_c, _double_pointer(re), None)
    else:
        raise TypeError(f"the host takes float64 or complex128 arrays, not {array.dtype}")
    if not handle:
        raise last_error(library)
    return handle


def from_host(library, handle):
    """A host array's values as a new NumPy array with the host's dimensions (float64, or
    complex128 for a complex array), bit for bit."""
    count = library.standinArrayDims(handle, None, 0)
    if count < 0:
        raise last_error(library)
    dims_c = (ctypes.c_int * count)()
    library.standinArrayDims(handle, dims_c, count)
    dims = tuple(dims_c)
    is_complex = library.standinArrayIsComplex(handle)
    if is_complex < 0:
        raise last_error(library)
    size = int(np.prod(dims, dtype=np.int64))
    re = np.empty(size, dtype=np.float64)
    im = np.empty(size, dtype=np.float64) if is_complex else None
    if library.standinArrayCopyData(
        handle, _double_pointer(re), None if im is None else _double_pointer(im)
    ):
        raise last_error(library)
    if im is None:
        values = re
    else:
        # Assigning the parts copies their bits; arithmetic (re + 1j * im) would not.
        values = np.empty(size, dtype=np.complex128)
        values.real = re
        values.imag = im
    return values.reshape(dims, order="F")


class PluginHandle:
    """A plug-in loaded into the stand-in host; unloads when closed or collected."""

    def __init__(self, path=None, host=None):
        self._library = host_library(host)
        self.path = plugin_path(path)
        handle = self._library.standinLoadPlugin(os.fsencode(self.path))
        if not handle:
            raise last_error(self._library)
        self._handle = handle

    def close(self):
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            self._library.standinUnloadPlugin(handle)

    def __del__(self):
        self.close()

    def call(self, inputs, num_outputs):
        """Calls the plug-in with float64/complex128 arrays; returns its outputs (NumPy arrays
        with the host's dimensions) or raises HostError."""
        if self._handle is None:
            raise ValueError("the plug-in has been closed")
        library = self._library
        handles = []
        try:
            for array in inputs:
                handles.append(to_host(library, array))
            input_list = (ctypes.c_void_p * max(len(handles), 1))(*handles)
            output_list = (ctypes.c_void_p * max(num_outputs, 1))()
            status = library.standinCallPlugin(
                self._handle, num_outputs, output_list, len(handles), input_list
            )
            if status != 0:
                raise last_error(library)
            # Every output handle is owned from here on, so each is destroyed, also when reading
            # one of them fails.
            handles.extend(output_list[:num_outputs])
            return [from_host(library, handle) for handle in output_list[:num_outputs]]
        finally:
            for handle in handles:
                library.standinDestroyArray(handle)


# Shown as foldfir.HostError, where users meet it.
HostError.__module__ = "foldfir"
