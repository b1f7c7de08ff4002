import sys

try:
    # The engine first, so that it is the one named when neither module is built.
    import vexilo  # noqa: F401

    from .app import main
except ModuleNotFoundError as missing:
    if missing.name not in ("vexilo", "vexilo_solver._solver"):
        raise
    print(
        f"vexilo-play: the native module {missing.name} is not built: run `make play` in the "
        "source tree, or `make build` and put build/pypy on PYTHONPATH, or `pip install .`",
        file=sys.stderr,
    )
    sys.exit(2)

sys.exit(main())
