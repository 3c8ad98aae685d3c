#!/usr/bin/env bash
# Every test of the build takes a slot of scripts/test's resources (quillmere_tests_take_cores):
# one that takes none would run beside all the others however many cores there are.
# Usage: every-test-counted.sh BUILD_DIR (CTEST names ctest).
set -euo pipefail
"${CTEST:-ctest}" --test-dir "$1" --show-only=json-v1 | /usr/bin/python3 -c '
import json, sys
uncounted = [test["name"] for test in json.load(sys.stdin)["tests"]
             if not any(p["name"] == "RESOURCE_GROUPS" for p in test.get("properties", []))]
for name in uncounted:
    print("takes no slot of cores or waits:", name)
sys.exit(1 if uncounted else 0)
'
