#!/usr/bin/env python3
"""Checks the batches of a unity build (cmake/ZembraBuildTime.cmake): no two files of one batch may
define a function of the same name at file scope (in an anonymous namespace or static). Compiled
alone, each file calls its own; in one batch they are overloads of each other, and a call may pick
the other file's without a word. Nor may a file-scope function take the name of a function another
file of the batch defines in a namespace: it hides that one from the files after it, or joins its
overloads. (Types and variables of the same name the compiler refuses itself.)

Usage: check_unity_batches.py <build folder> [--per-target]
  --per-target  compares all files of a target, whatever batch they are in: the list of files that
                ZEMBRA_UNITY_SINGLE should compile alone.
Needs universal-ctags."""
import collections
import re
import subprocess
import sys


def functions_defined(paths):
    """(file, scope, name, file scope or not) of every function defined outside a class or function."""
    out = subprocess.run(['ctags', '--output-format=u-ctags', '--fields=+sKZ', '--language-force=C++', '-f', '-', *paths],
                         capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        parts = line.split('\t')
        if len(parts) < 4 or parts[3] != 'function' or re.fullmatch(r'[A-Z_]+', parts[0]):
            continue  # (a macro's use, as TEST_F, is no function of the file's)
        fields = {p.split(':', 1)[0]: p.split(':', 1)[1] if ':' in p else '' for p in parts[4:]}
        scope = fields.get('scope', '')
        if scope.startswith(('function:', 'class:', 'struct:', 'union:')):
            continue
        local = 'file' in fields or '__anon' in scope
        yield parts[1], re.sub(r'__anon[0-9a-f]+', '(anonymous)', scope.removeprefix('namespace:')), parts[0], local


def main():
    build = sys.argv[1]
    per_target = '--per-target' in sys.argv
    groups = collections.defaultdict(list)
    # the batches the build compiles now (a folder may still hold a batch of an earlier layout)
    ninja = open(f'{build}/build.ninja').read()
    for batch in sorted(set(f'{build}/{b}' for b in re.findall(r'^build (\S+/Unity/unity_\d+_cxx\.cxx)\.o:', ninja, re.M))):
        key = batch.rsplit('/Unity/', 1)[0] if per_target else batch
        groups[key] += [f for f in re.findall(r'#include "([^"]+)"', open(batch).read()) if not f.endswith('.hxx')]
    functions = collections.defaultdict(list)
    public = collections.defaultdict(set)
    everything = sorted(set(f for files in groups.values() for f in files))
    for path, scope, name, local in functions_defined(everything):
        if local:
            functions[path].append((scope, name))
        else:
            public[path].add(name)
    clashes = 0
    for group, files in sorted(groups.items()):
        defined = collections.defaultdict(set)
        for path in files:
            for key in functions[path]:
                defined[key].add(path)
        shown = group.removeprefix(build + "/")
        for (scope, name), where in sorted(defined.items()):
            if len(where) > 1:
                clashes += 1
                print(f'{shown}: {scope}::{name} in ' + ', '.join(sorted(where)))
            others = sorted(path for path in files if name in public[path] and path not in where)
            if others:
                clashes += 1
                print(f'{shown}: {scope}::{name} in {", ".join(sorted(where))} beside the namespace function {name} in ' + ', '.join(others))
    print(f'{len(groups)} {"targets" if per_target else "batches"}: {clashes} file-scope functions defined in two files of one or beside a namespace function of their name',
          file=sys.stderr)
    return 1 if clashes else 0


if __name__ == '__main__':
    sys.exit(main())
