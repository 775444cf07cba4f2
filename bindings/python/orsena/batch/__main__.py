import importlib.util
import sys

from . import MISSING

if __name__ == "__main__":
    if importlib.util.find_spec("distributed") is None:
        print(MISSING, file=sys.stderr)
        sys.exit(3)
    from .cli import main

    sys.exit(main())
