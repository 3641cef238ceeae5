"""The examples of the documentation run as shown: the session in the README's "From Python"
section and the doctests of the package's modules."""

import doctest
import re

import foldfir
from conftest import ROOT

README = ROOT / "README.md"


def run_examples(test):
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    runner.run(test)
    return runner.summarize(verbose=False)


def test_readme_session_runs_as_shown():
    section = README.read_text().split("\n## From Python\n", 1)[1].split("\n## ", 1)[0]
    blocks = re.findall(r"```python\n(.*?)```", section, flags=re.DOTALL)
    assert len(blocks) == 1
    test = doctest.DocTestParser().get_doctest(blocks[0], {}, "README", str(README), 0)
    assert len(test.examples) >= 8
    assert run_examples(test).failed == 0


def test_package_examples_run_as_shown():
    # The module's docstring and those of its functions and classes, in the module's namespace.
    tests = doctest.DocTestFinder().find(foldfir)
    results = [run_examples(test) for test in tests]
    assert sum(r.attempted for r in results) >= 20
    assert sum(r.failed for r in results) == 0
