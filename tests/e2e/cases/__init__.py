"""The end-to-end cases, one module a theme. Each case is a function of a Session that
starts with the prefix as fixtures.restore leaves it (or with a prefix of its own) and may
run alone, in any order."""

import importlib
from dataclasses import dataclass

THEMES = ("listing", "service_commands", "menu_use", "busy_wait", "ending", "desktop", "many_services")


@dataclass(frozen=True)
class Case:
    name: str
    run: object  # function of a Session
    own_prefix: bool  # changes the prefix in a way that is not put back: gets a fresh one


_registered = []


def case(name, own_prefix=False):
    def register(func):
        _registered.append(Case(name, func, own_prefix))
        return func

    return register


def all_cases():
    """Every case, theme by theme in the order of THEMES."""
    for theme in THEMES:
        importlib.import_module(f"cases.{theme}")
    return list(_registered)
