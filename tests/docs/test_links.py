"""Every relative link of the README and of docs/ leads to a file of the tree, and every #anchor
to a heading of the page it names (as the web view makes anchors from headings)."""

import glob
import os
import re

import pytest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PAGES = [os.path.join(ROOT, "README.md")] + sorted(glob.glob(os.path.join(ROOT, "docs", "*.md")))
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^```.*?^```", re.M | re.S)


def anchor(heading):
    text = heading.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    with open(path, encoding="utf-8") as file:
        text = FENCE.sub("", file.read())
    return {anchor(m.group(1)) for m in re.finditer(r"^#+ (.*)$", text, re.M)}


def links(path):
    with open(path, encoding="utf-8") as file:
        text = FENCE.sub("", file.read())
    return [target for target in LINK.findall(text) if not re.match(r"[a-z]+:", target)]


def test_anchors_follow_the_headings():
    assert anchor("A/B on one machine: `scripts/ab`") == "ab-on-one-machine-scriptsab"
    assert anchor("The stability run's row checks") == "the-stability-runs-row-checks"


@pytest.mark.parametrize("page", PAGES, ids=lambda path: os.path.relpath(path, ROOT))
def test_every_link_resolves(page):
    broken = []
    for target in links(page):
        file, _, fragment = target.partition("#")
        destination = os.path.normpath(os.path.join(os.path.dirname(page), file)) if file else page
        if not os.path.exists(destination):
            broken.append(f"{target}: no file {os.path.relpath(destination, ROOT)}")
        elif fragment and fragment not in anchors(destination):
            broken.append(f"{target}: no heading #{fragment}")
    assert broken == []


def test_every_page_of_docs_is_linked_from_the_readme():
    linked = {os.path.normpath(os.path.join(ROOT, target.partition("#")[0]))
              for target in links(os.path.join(ROOT, "README.md"))}
    assert [page for page in PAGES[1:] if page not in linked] == []
