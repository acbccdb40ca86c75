#!/usr/bin/env python3
"""Runs scripts/check-deps on small trees planted in a temporary folder.

Each case starts from one clean tree, plants one file or CMake line, and says whether the check
must pass or which finding it must print.
"""

import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-deps")

# A tree that follows every rule: a plain client record, an engine folder on the async runtime, a
# stand-in on the record, and an installer whose tests use the stand-in.
CLEAN = {
    "native/CMakeLists.txt": "add_library(pelko_native STATIC src/a.cpp)\n",
    "native/include/pelko/a.h": "#pragma once\n",
    "native/testing/builder.h": "#pragma once\n#include <pelko/a.h>\n",
    "core/base/CMakeLists.txt": "pelko_module(pelko_core_base DEPS pelko_native)\n",
    "core/base/bytes.h": "#pragma once\n#include <pelko/a.h>\n#include <vector>\n",
    "core/async/CMakeLists.txt": "pelko_module(pelko_core_async DEPS pelko_core_base)\n",
    "core/async/actor.h": '#pragma once\n#include "core/base/bytes.h"\n',
    "core-client/records/CMakeLists.txt": "pelko_module(pelko_client_records DEPS pelko_core_base)\n",
    "core-client/records/record.h": '#pragma once\n#include "core/base/bytes.h"\n',
    "core-client/engine/CMakeLists.txt": (
        "pelko_module(pelko_client_engine\n"
        "  DEPS pelko_client_records pelko_core_async # the runtime\n"
        "  TEST_DEPS pelko_native)\n"),
    "core-client/engine/engine.cpp": (
        '#include "core-client/records/record.h"\n#include "core/async/actor.h"\n'),
    "core-client/engine/tests/engine_test.cpp": '#include "native/testing/builder.h"\n',
    "host-standin/fake/CMakeLists.txt": (
        "pelko_module(pelko_standin_fake DEPS pelko_client_records)\n"
        "add_library(pelko_standin_fake_testing INTERFACE)\n"),
    "host-standin/fake/fake.cpp": '#include "core-client/records/record.h"\n',
    "host-standin/fake/testing/fake_fixture.h": '#pragma once\n#include "host-standin/fake/fake.h"\n',
    "host-standin/fake/fake.h": "#pragma once\n",
    "host-installation/service/CMakeLists.txt": (
        "pelko_module(pelko_host_service DEPS pelko_client_engine\n"
        "             TEST_DEPS pelko_standin_fake_testing)\n"),
    "host-installation/service/service.cpp": '#include "core-client/engine/engine.h"\n',
    "core-client/engine/engine.h": "#pragma once\n",
    "host-installation/service/tests/service_test.cpp": (
        '#include "host-standin/fake/testing/fake_fixture.h"\n'),
    "bench/engine/engine_bench.cpp": '#include "host-installation/service/service.h"\n',
    "host-installation/service/service.h": "#pragma once\n",
}

# (name, files planted over the clean tree, text the output must hold, or None: must pass)
CASES = [
    ("clean tree", {}, None),
    ("upward include from a source",
     {"core/base/uses_client.h": '#include "core-client/records/record.h"\n'},
     'core/base/uses_client.h:1: #include "core-client/records/record.h": upward include'),
    ("upward include from a test",
     {"core/async/tests/actor_test.cpp": '\n#include "core-client/engine/engine.h"\n'},
     "core/async/tests/actor_test.cpp:2: #include \"core-client/engine/engine.h\": upward"),
    ("include missing from DEPS",
     {"core-client/engine/uses_native.cpp": '#include "native/testing/builder.h"\n'},
     "core-client/engine's DEPS name no target of native"),
    ("include only a comment names",
     {"host-installation/service/CMakeLists.txt":
      "pelko_module(pelko_host_service DEPS # pelko_client_engine\n"
      "             TEST_DEPS pelko_standin_fake_testing)\n"},
     "host-installation/service's DEPS name no target of core-client/engine"),
    ("include missing from TEST_DEPS",
     {"core-client/records/tests/record_test.cpp": '#include "core/async/actor.h"\n'},
     "core-client/records's DEPS or TEST_DEPS name no target of core/async"),
    ("product source using the stand-in",
     {"host-installation/service/uses_fake.cpp": '#include "host-standin/fake/fake.h"\n'},
     "only tests of host-installation and app may use"),
    ("stand-in using the client engine",
     {"host-standin/fake/CMakeLists.txt": (
         "pelko_module(pelko_standin_fake DEPS pelko_client_records pelko_client_engine)\n"
         "add_library(pelko_standin_fake_testing INTERFACE)\n"),
      "host-standin/fake/uses_engine.cpp": '#include "core-client/engine/engine.h"\n'},
     "the stand-in uses a core-client folder that is not a plain value"),
    ("another folder's tests/ helper",
     {"core/base/tests/temp_dir.h": "#pragma once\n",
      "core/async/tests/actor_test.cpp": '#include "core/base/tests/temp_dir.h"\n'},
     "belongs in core/base/testing/, not its tests/"),
    ("folder without a CMakeLists",
     {"core/loose/loose.h": "#pragma once\n",
      "core/async/uses_loose.h": '#include "core/loose/loose.h"\n'},
     "core/loose is not a module folder"),
    ("DEPS entry no source includes",
     {"core-client/records/CMakeLists.txt":
      "pelko_module(pelko_client_records DEPS pelko_core_base pelko_core_async)\n"},
     "core-client/records/CMakeLists.txt: DEPS names pelko_core_async, which no source of "
     "core-client/records includes"),
    ("DEPS entry only a test includes",
     {"core-client/engine/CMakeLists.txt": (
         "pelko_module(pelko_client_engine\n"
         "  DEPS pelko_client_records pelko_core_async pelko_native)\n")},
     "DEPS names pelko_native, which no source of core-client/engine includes"),
    ("Asio included without the runtime's headers",
     {"core-client/engine/engine.cpp": (
         '#include "core-client/records/record.h"\n#include <boost/asio/post.hpp>\n')},
     None),
    ("include that climbs out of its folder",
     {"core/async/strand.h": '#pragma once\n#include "../base/bytes.h"\n'},
     'core/async/strand.h:2: #include "../base/bytes.h": climbs out of its folder'),
    ("fuzz target that climbs into the engine's sources",
     {"fuzz/native/record.cpp": '#include "../../native/src/record_internal.h"\n'},
     'fuzz/native/record.cpp:1: #include "../../native/src/record_internal.h": climbs out'),
    ("benchmark that climbs out of its folder",
     {"bench/engine/engine_bench.h": '#pragma once\n#include "../../core/base/bytes.h"\n'},
     'bench/engine/engine_bench.h:2: #include "../../core/base/bytes.h": climbs out'),
    ("product source using a benchmark",
     {"core/async/uses_bench.cpp": '#include "bench/engine/engine_bench.h"\n'},
     "uses bench/, which only benchmarks and fuzzers may use"),
]


def plant(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as handle:
            handle.write(text)


def main():
    failures = []
    for name, extra, expected in CASES:
        with tempfile.TemporaryDirectory() as root:
            plant(root, CLEAN)
            plant(root, extra)
            run = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        if expected is None:
            if run.returncode != 0 or run.stdout:
                failures.append(f"{name}: expected a pass, got {run.returncode}:\n{run.stdout}")
        elif run.returncode != 1 or expected not in run.stdout:
            failures.append(f"{name}: expected exit 1 with\n  {expected}\n"
                            f"got {run.returncode}:\n{run.stdout}{run.stderr}")
    for failure in failures:
        print(failure)
    print(f"{len(CASES) - len(failures)} of {len(CASES)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
