"""The codegen checks read the loops one compiler generates; another compiler (or another major
version) may lay out correct code differently, so they skip there instead of failing.
Each check's command line starts with COMPILER_ID COMPILER_VERSION."""
import sys

SKIP = 77  # ctest's SKIP_RETURN_CODE for these tests

WRITTEN_AGAINST = ("GNU", 12)


def take_compiler_arguments():
    """Checks the compiler named by the first two arguments and returns the rest."""
    compiler_id, version = sys.argv[1], sys.argv[2]
    major = int(version.split(".")[0]) if version.split(".")[0].isdigit() else -1
    if (compiler_id, major) != WRITTEN_AGAINST:
        print("skipped: written against %s %d, this build uses %s %s"
              % (WRITTEN_AGAINST[0], WRITTEN_AGAINST[1], compiler_id, version))
        sys.exit(SKIP)
    return sys.argv[3:]
