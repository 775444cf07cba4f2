import os
import sys

# The generator is imported from the source tree, as the build runs it.
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", ".."))
