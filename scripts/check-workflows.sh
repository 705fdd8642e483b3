#!/usr/bin/env bash
# Checks .github/workflows/: the Windows workflow runs the Windows command lines of
# docs/windows.md (tests/workflow/readme_commands.py), the release workflow the release lines
# of docs/releasing.md (tests/workflow/release_commands.py), every workflow grants only permissions that GitHub
# documents (tests/workflow/permissions.py), bounds every job and test step in time and
# uploads its evidence also when cancelled (tests/workflow/time_limits.py), and passes the
# workflow schema of the validator pinned in tests/workflow/package-lock.json, installed once
# under build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# Debian's python3, for Debian's python3-yaml (scripts/install-deps.sh): another python3 first
# on the PATH may have no YAML parser.
python=/usr/bin/python3
"$python" tests/workflow/readme_commands.py
"$python" tests/workflow/release_commands.py
"$python" tests/workflow/time_limits.py .github/workflows/*.yml
# Its own tests, on copies of the two files with one side edited: a check that stopped
# seeing drift would have passed above.
if ! tests=$("$python" -m unittest discover -s tests/workflow -p 'test_*.py' 2>&1); then
    echo "$tests"
    exit 1
fi
echo "readme_commands.py, release_commands.py, permissions.py, time_limits.py: $(grep '^Ran ' <<<"$tests"), OK"

validator=build/workflow-validator
# The stamp is the lock file of the last install that finished: an install broken off, or
# another lock file, installs again.
if ! cmp -s tests/workflow/package-lock.json "$validator/installed.lock" \
   || ! cmp -s tests/workflow/package.json "$validator/package.json"; then
    rm -rf "$validator"
    mkdir -p "$validator"
    cp tests/workflow/package.json tests/workflow/package-lock.json "$validator/"
    (cd "$validator" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    cp tests/workflow/package-lock.json "$validator/installed.lock"
fi
action_validator=$validator/node_modules/.bin/action-validator

shopt -s nullglob
workflows=(.github/workflows/*.yml .github/workflows/*.yaml)
[ ${#workflows[@]} -gt 0 ] || { echo "no workflow files in .github/workflows/"; exit 1; }

# A validator that passes everything would pass ours too: it must refuse a job that does not
# say where it runs.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
broken=$scratch/broken.yml
printf 'on: push\njobs:\n  build:\n    steps:\n      - run: "true"\n' >"$broken"
if "$action_validator" "$broken" >/dev/null 2>&1; then
    echo "action-validator accepted a job without runs-on: it checks nothing"
    exit 1
fi

# Its findings name no file: each invalid one is named after them. Its schema (0.6.0, the
# newest) predates the attestations permission and rejects it: it validates a copy without
# that permission, and permissions.py checks every permission's name and level against
# GitHub's documented list instead.
invalid=()
for workflow in "${workflows[@]}"; do
    copy=$scratch/$(basename "$workflow")
    if ! "$python" tests/workflow/permissions.py "$workflow" --copy "$copy" \
       || ! "$action_validator" "$copy"; then
        invalid+=("$workflow")
    fi
done
if [ ${#invalid[@]} -gt 0 ]; then
    echo "not valid workflows (the validator's findings above): ${invalid[*]}"
    exit 1
fi
echo "${#workflows[@]} workflow file(s) valid: ${workflows[*]}"
