# SPDX-License-Identifier: GPL-3.0-or-later
"""The recorded sessions and the cases that replay them."""
