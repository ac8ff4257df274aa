/*
 * Keeps a factory for each test class under its name and runs the chosen ones through Qt Test,
 * adding up their failures. GF_TEST calls add() during static initialisation, before main() calls
 * run().
 */
#include "support/test_registry.h"

#include <QTest>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace TestRegistry {

static std::map<std::string, Factory>& classes() {
    // Made at first use: add() is called from static initialisers of other files, whose order is
    // not fixed.
    static std::map<std::string, Factory> map;
    return map;
}

int add(const char* name, Factory factory) {
    classes()[name] = std::move(factory);
    return 0;
}

int run(int argc, char** argv) {
    std::vector<std::string> names;
    std::vector<char*> args{argv[0]};
    int first = 1;
    // "prog Foo -v2" runs Foo with the arguments "prog -v2", since Qt Test would take Foo for a
    // test function.
    if (argc > 1 && argv[1][0] != '-') {
        names.push_back(argv[1]);
        first = 2;
    } else {
        for (const auto& [name, factory] : classes())
            names.push_back(name);
    }
    for (int i = first; i < argc; ++i)
        args.push_back(argv[i]);

    int failures = 0;
    for (const std::string& name : names) {
        auto it = classes().find(name);
        if (it == classes().end()) {
            qCritical("No test class named %s", name.c_str());
            return 2;
        }
        std::unique_ptr<QObject> test(it->second());
        failures += QTest::qExec(test.get(), int(args.size()), args.data());
    }
    return failures;
}

} // namespace TestRegistry
