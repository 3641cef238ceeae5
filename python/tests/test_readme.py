"""The streaming session in the README's "From Python" section runs as shown."""

import doctest
import re
from pathlib import Path

README = Path(__file__).resolve().parent.parent.parent / "README.md"


def test_readme_session_runs_as_shown():
    section = README.read_text().split("\n## From Python\n", 1)[1].split("\n## ", 1)[0]
    blocks = re.findall(r"```python\n(.*?)```", section, flags=re.DOTALL)
    assert len(blocks) == 1
    test = doctest.DocTestParser().get_doctest(blocks[0], {}, "README", str(README), 0)
    assert len(test.examples) >= 8
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    runner.run(test)
    assert runner.summarize(verbose=False).failed == 0
