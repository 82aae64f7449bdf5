#!/usr/bin/env bash
# The size check names a function one line over the limit, and passes one at the limit.
set -uo pipefail
check=${1:?usage: check_function_size_selftest.sh CHECK_SCRIPT}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/src"
body() { for ((i = 0; i < $1; i++)); do echo "    x += $i;"; done; }
{ echo "int Short(int x) {"; body 9; echo "    return x;"; echo "}"; } >"$dir/src/short.cpp"
{ echo "int Long(int x) {"; body 10; echo "    return x;"; echo "}"; } >"$dir/src/long.cpp"
printf '[%s,%s]\n' \
    "{\"directory\":\"$dir\",\"file\":\"$dir/src/short.cpp\",\"command\":\"c++ -c src/short.cpp\"}" \
    "{\"directory\":\"$dir\",\"file\":\"$dir/src/long.cpp\",\"command\":\"c++ -c src/long.cpp\"}" \
    >"$dir/compile_commands.json"

out=$(bash "$check" "$dir" 11 "$dir/src")
if [[ $? -ne 1 ]] || ! grep -q "long.cpp:1:5: 'Long' 12 lines" <<<"$out" || grep -q Short <<<"$out"; then
    echo "the check did not name exactly the long function:"; echo "$out"; exit 1
fi
rm "$dir/src/long.cpp"
if ! out=$(bash "$check" "$dir" 11 "$dir/src"); then
    echo "the check failed a function within the limit:"; echo "$out"; exit 1
fi
echo "the size check names the function over the limit and passes the one within it"
