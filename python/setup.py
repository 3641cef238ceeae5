"""The build of the package for pip: the project's CMake configures the repository this folder
is in and builds the target foldfir_python_package, which assembles the extension, the stand-in
host and the plug-in in the build folder's python/foldfir/; they are copied into the wheel beside
the package's modules. The version is the project's, from the top CMakeLists.txt.

CMake, a C++20 compiler and Ninja (if present) come from the machine, as tools/setup.sh installs
them; CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs (default: the cores, at most 8).
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent.parent
MAX_JOBS = 8


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(\s*foldfir\s+VERSION\s+([0-9][0-9.]*)", text)
    if found is None:
        raise RuntimeError(f"no project(foldfir VERSION ...) in {ROOT / 'CMakeLists.txt'}")
    return found.group(1)


class CMakeBuild(build_ext):
    """Builds the extension, and with it the libraries it ships with, through CMake."""

    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DFOLDFIR_BUILD_PYTHON=ON",
            "-DFOLDFIR_BUILD_TESTS=OFF",
            "-DFOLDFIR_BUILD_BENCHMARKS=OFF",
            "-DFOLDFIR_BUILD_TOOLS=OFF",
            f"-DPython_EXECUTABLE={sys.executable}",
        ]
        if shutil.which("ninja") and not (build / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(os.cpu_count() or 2,
                                                                        MAX_JOBS))
        subprocess.run(["cmake", "--build", str(build), "--target", "foldfir_python_package",
                        "--parallel", jobs], check=True)

        assembled = build / "python" / "foldfir"
        extension = Path(self.get_ext_fullpath(ext.name))
        extension.parent.mkdir(parents=True, exist_ok=True)
        built = sorted(assembled.glob("_foldfir.*.so"))
        if len(built) != 1:
            raise RuntimeError(f"expected one extension in {assembled}, found {built}")
        shutil.copy2(built[0], extension)
        for name in ("libovhost.so", "foldfir.so", "_version.py"):
            shutil.copy2(assembled / name, extension.parent / name)


setup(
    version=project_version(),
    ext_modules=[Extension("foldfir._foldfir", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
