"""pip installs the package into a new virtual environment from a clean copy of the repository,
offline and with Debian's setuptools, and the installed package works from another folder on its
own libraries once the copy is gone, with the project's version."""

import json
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

import foldfir
from conftest import ROOT, assert_same_bits, symmetric

CHECK_INSTALLED = """
import json, sys
import importlib.metadata
import numpy as np
import foldfir
b = np.array(json.loads(sys.argv[1]))
x = np.array(json.loads(sys.argv[2]))
y, zf, tap = foldfir.filter_block(b, x)
with open("/proc/self/maps") as maps:
    paths = {line.split()[-1] for line in maps if line.rstrip().endswith(".so")}
libraries = sorted(path for path in paths if "foldfir" in path or "ovhost" in path)
print(json.dumps({"file": foldfir.__file__, "version": foldfir.__version__,
                  "metadata": importlib.metadata.version("foldfir"),
                  "y": y.view(np.uint64).tolist(), "tap": tap, "libraries": libraries}))
"""


def tracked_files():
    """The repository's files as a fresh clone with these changes would have them."""
    listed = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard",
                             "-z"], cwd=ROOT, check=True, capture_output=True).stdout
    return [name for name in listed.decode().split("\0") if name and (ROOT / name).is_file()]


def run(command, **options):
    done = subprocess.run(command, capture_output=True, text=True, **options)
    assert done.returncode == 0, f"{command} failed:\n{done.stdout}\n{done.stderr}"
    return done


@pytest.mark.skipif(shutil.which("git") is None, reason="the clean copy is made with git")
def test_pip_installs_a_package_that_works_anywhere(tmp_path):
    source = tmp_path / "source"
    for name in tracked_files():
        (source / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(ROOT / name, source / name)
    environment = tmp_path / "env"
    # The environment of the machine without what points at this tree's package or pip's own
    # configuration, so that only the offline install is tried.
    env = {key: value for key, value in os.environ.items()
           if key not in ("PYTHONPATH", "PIP_CONFIG_FILE", "PIP_FIND_LINKS", "PIP_INDEX_URL")}
    env["PIP_CONFIG_FILE"] = os.devnull
    run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(environment)], env=env)
    python = environment / "bin" / "python"
    run([str(python), "-m", "pip", "install", "--no-build-isolation", "--no-index",
         str(source / "python")], env=env, cwd=tmp_path)
    shutil.rmtree(source)

    rng = np.random.default_rng(14)
    b = symmetric(rng, 15)
    x = rng.standard_normal((40, 3))
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    done = run([str(python), "-c", CHECK_INSTALLED, json.dumps(b.tolist()),
                json.dumps(x.tolist())], env=env, cwd=elsewhere)
    installed = json.loads(done.stdout)
    package = environment / "lib" / f"python{sys.version_info[0]}.{sys.version_info[1]}" / \
        "site-packages" / "foldfir"
    assert installed["file"] == str(package / "__init__.py")
    # The project's version, which CMake wrote into the package this build assembled.
    assert installed["version"] == installed["metadata"] == foldfir.__version__
    assert installed["libraries"] == sorted(
        str(package / name) for name in (os.path.basename(foldfir._foldfir.__file__),
                                         "libovhost.so", "foldfir.so"))
    y, _, tap = foldfir.filter_block(b, x)
    assert_same_bits(np.array(installed["y"], dtype=np.uint64).view(np.float64), y, "y")
    assert installed["tap"] == tap
