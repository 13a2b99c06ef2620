# SPDX-License-Identifier: GPL-3.0-or-later
"""A maker's build: the programs of a tree configured with -DPELLORAN_REQUIRE_SIGNATURE=ON
(and the example key), as scripts/test.sh builds it."""

import pytest


@pytest.fixture(scope="session")
def build_dir(required_env):
    return required_env("PELLORAN_MAKER_BUILD_DIR",
                        "point it at a build tree configured with -DPELLORAN_REQUIRE_SIGNATURE=ON")
