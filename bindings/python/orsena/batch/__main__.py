import sys

from .cli import main

if __name__ == "__main__":
    # Dask is imported once a run starts: --help, and the refusals of arguments and keys, work
    # without it, and its absence is one line.
    sys.exit(main())
