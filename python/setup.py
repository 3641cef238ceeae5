"""The build of the package for pip: the project's CMake configures the repository this folder
is in and builds the target foldfir_python_package, which assembles the extension, the stand-in
host, the plug-in and the modules the build writes in the build folder's python/foldfir/; they
are copied into the wheel beside the package's modules. The version is the project's: CMake
writes project(VERSION) of the top CMakeLists.txt into the assembled _version.py when it
configures, which happens here before setup() is given the version, and the installed package
reads it back from the metadata pip records.

CMake, a C++20 compiler and Ninja (if present) come from the machine, as tools/setup.sh installs
them; CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs (default: the cores, at most 8).
"""

import os
import runpy
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent.parent
# The CMake build, in this folder's build/ where setuptools builds; every step of an install
# (the metadata, the wheel) configures it again, which its cache makes quick.
BUILD = Path(__file__).resolve().parent / "build" / "cmake"
ASSEMBLED = BUILD / "python" / "foldfir"
MAX_JOBS = 8


def configured_version():
    """Configures the project's build and returns the version CMake wrote into the package."""
    configure = [
        "cmake", "-S", str(ROOT), "-B", str(BUILD),
        "-DCMAKE_BUILD_TYPE=Release",
        "-DFOLDFIR_BUILD_PYTHON=ON",
        "-DFOLDFIR_BUILD_TESTS=OFF",
        "-DFOLDFIR_BUILD_BENCHMARKS=OFF",
        "-DFOLDFIR_BUILD_TOOLS=OFF",
        f"-DPython_EXECUTABLE={sys.executable}",
    ]
    if shutil.which("ninja") and not (BUILD / "CMakeCache.txt").exists():
        configure += ["-G", "Ninja"]
    subprocess.run(configure, check=True)
    return runpy.run_path(str(ASSEMBLED / "_version.py"))["__version__"]


class CMakeBuild(build_ext):
    """Builds the extension, and with it the libraries it ships with, through CMake."""

    def build_extension(self, ext):
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(os.cpu_count() or 2,
                                                                        MAX_JOBS))
        subprocess.run(["cmake", "--build", str(BUILD), "--target", "foldfir_python_package",
                        "--parallel", jobs], check=True)

        extension = Path(self.get_ext_fullpath(ext.name))
        extension.parent.mkdir(parents=True, exist_ok=True)
        built = sorted(ASSEMBLED.glob("_foldfir.*.so"))
        if len(built) != 1:
            raise RuntimeError(f"expected one extension in {ASSEMBLED}, found {built}")
        shutil.copy2(built[0], extension)
        for name in ("libovhost.so", "foldfir.so", "_version.py", "_identifiers.py"):
            shutil.copy2(ASSEMBLED / name, extension.parent / name)


setup(
    version=configured_version(),
    ext_modules=[Extension("foldfir._foldfir", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
