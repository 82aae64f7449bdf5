#!/usr/bin/env bash
# No function under the given folders is longer than LIMIT lines, so that each one is a step a
# reader can hold. clang-tidy measures (it knows where a function ends, lambdas and all) from
# the compile commands of BUILD_DIR. Prints each function over the limit and fails if there is
# any. Usage: check_function_size.sh BUILD_DIR LIMIT FOLDER...
set -uo pipefail

build=${1:?usage: check_function_size.sh BUILD_DIR LIMIT FOLDER...}
limit=${2:?usage: check_function_size.sh BUILD_DIR LIMIT FOLDER...}
shift 2
if ! command -v clang-tidy >/dev/null; then
    echo "clang-tidy is not installed (scripts/setup.sh installs it)" >&2
    exit 2
fi
if [[ ! -f $build/compile_commands.json ]]; then
    echo "no compile_commands.json in $build" >&2
    exit 2
fi
files=$(find "$@" -name '*.cpp' | sort)
if [[ -z $files ]]; then
    echo "no source files under: $*" >&2
    exit 2
fi

config="{CheckOptions: [{key: readability-function-size.LineThreshold, value: $limit},
         {key: readability-function-size.StatementThreshold, value: 1000000}]}"
long=$(xargs -P"$(nproc)" -n8 clang-tidy -p "$build" --quiet -checks='-*,readability-function-size' \
           -config="$config" <<<"$files" 2>/dev/null |
       awk '/warning: function .* exceeds/ { where = $1; name = $4 }
            /note: [0-9]+ lines including/ && where != "" { print where, name, $3, "lines"; where = "" }')
if [[ -n $long ]]; then
    echo "functions over $limit lines:"
    echo "$long"
    exit 1
fi
echo "no function over $limit lines in $(wc -l <<<"$files") files"
