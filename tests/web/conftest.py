# SPDX-License-Identifier: GPL-3.0-or-later
"""Fixtures of the browser tests: the built page (scripts/build-web.sh),
served on localhost, and headless Chromium windows onto it."""

import os
import re

import pytest

from harness.browser import Browser, Site
from harness.project import SOURCE_DIR


@pytest.fixture(scope="session")
def web_build_dir(required_env):
    return required_env("PELLORAN_WEB_BUILD_DIR", "scripts/test.sh sets it to the web build folder")


@pytest.fixture(scope="session")
def site(web_build_dir):
    served = Site(os.path.join(web_build_dir, "site"))
    yield served
    served.close()


@pytest.fixture(scope="session")
def site_requiring_signatures(required_env):
    """The page of a build made with PELLORAN_REQUIRE_SIGNATURE=ON."""
    served = Site(os.path.join(required_env("PELLORAN_WEB_REQUIRED_BUILD_DIR",
                                            "scripts/test.sh sets it to the web build that requires signatures"),
                               "site"))
    yield served
    served.close()


@pytest.fixture(scope="session")
def single_file(web_build_dir):
    return os.path.join(web_build_dir, "pelloran-web.html")


@pytest.fixture()
def open_browser():
    """open_browser(locale=..., viewport=(w, h), env={...}): a new Chromium on an empty profile."""
    opened = []

    def start(**settings):
        browser = Browser(**settings)
        opened.append(browser)
        return browser

    yield start
    for browser in opened:
        errors = browser.page_errors()
        browser.close()
        assert errors == [], f"the page threw: {errors}"


def read_translation_table(path):
    entries = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            found = re.fullmatch(r'\s*"(.*)"\s*=\s*"(.*)"\s*', line.rstrip("\n"))
            if found:
                entries[found[1]] = found[2]
    return entries


@pytest.fixture(scope="session")
def chinese():
    """The window's translation table with the page's own: English text to Chinese."""
    table = read_translation_table(os.path.join(SOURCE_DIR, "resources", "SimplifiedChinese.lng"))
    table.update(read_translation_table(os.path.join(SOURCE_DIR, "web", "page", "SimplifiedChinese.lng")))
    return table
