"""Tests of scripts/check-coawait on snippets with and without the pattern."""
import importlib.machinery
import importlib.util
import os
import sys
import textwrap
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
loader = importlib.machinery.SourceFileLoader("check_coawait", os.path.join(ROOT, "scripts", "check-coawait"))
spec = importlib.util.spec_from_loader(loader.name, loader)
check = importlib.util.module_from_spec(spec)
loader.exec_module(check)


def findings(snippet):
    return check.check_text(textwrap.dedent(snippet))


class Flagged(unittest.TestCase):
    CASES = {
        "lambda argument": ("""\
            QCoro::Task<> f() {
                const auto r = co_await pick(view, [scope](QString name) { return create(scope, name); },
                                             id);
            }
            """, [(2, "a lambda")]),
        "lambda on a later line of the statement": ("""\
            QCoro::Task<> f() {
                const std::optional<Choice> choice = co_await showPicker(
                    view.data(),
                    [scope, id](QString n) { return make(scope, id, std::move(n)); },
                    selected);
            }
            """, [(4, "a lambda")]),
        "lambda without parameters, mutable, with a return type": ("""\
            QCoro::Task<> f() {
                if (co_await run([&]() mutable -> int { return 1; })) {
                    done();
                }
                co_return co_await g([p] { return p; });
            }
            """, [(2, "a lambda"), (5, "a lambda")]),
        "lambda converted to a function object": ("""\
            QCoro::Task<> f() { co_await take(std::function<void()>([p] { use(p); })); }
            """, [(1, "a lambda")]),
        "braced aggregate": ("""\
            QCoro::Task<> f() {
                co_await finished(Awaiter{reply, {}});
                auto x = co_await api->create(7, Rate{kind, 500});
            }
            """, [(2, "a braced temporary"), (3, "a braced temporary")]),
        "empty braces as an argument": ("""\
            QCoro::Task<> f() { co_await save(id, {}); }
            """, [(1, "a braced temporary")]),
        "inside a coroutine lambda's body": ("""\
            void g() {
                spawn([](Scope *s) -> QCoro::Task<> {
                    co_await s->save(Draft{s->name()});
                }(scope));
            }
            """, [(3, "a braced temporary")]),
    }

    def test_cases(self):
        for name, (snippet, expected) in self.CASES.items():
            with self.subTest(name):
                self.assertEqual(findings(snippet), expected)


class Passed(unittest.TestCase):
    CASES = {
        "lambda named first": """\
            QCoro::Task<> f() {
                auto create = [scope](QString name) { return make(scope, name); };
                const auto r = co_await pick(view, create, id);
            }
            """,
        "aggregate named first": """\
            QCoro::Task<> f() {
                Awaiter finished{reply, {}};
                co_await finished;
            }
            """,
        "a coroutine lambda whose body awaits": """\
            void g() {
                spawn([this]() -> QCoro::Task<> { co_await refresh(); }());
                const auto save = [](Scope *s, int id) -> QCoro::Task<> { co_await s->save(id); };
            }
            """,
        "subscripts, structured bindings, attributes and parenthesised temporaries": """\
            [[nodiscard]] QCoro::Task<int> f(std::vector<int> v) {
                auto [a, b] = co_await pair(v[0], m_map[key]);
                co_await take(Rate(kind, 500), QString("x"), list()[1]);
                co_return co_await g();
            }
            """,
        "lambdas and braces in the statements around an await": """\
            QCoro::Task<> f() {
                for (const auto &x : co_await list()) {
                    use([x] { return x; });
                }
                if (co_await ready()) {
                    auto l = [] {};
                    Draft d{1, 2};
                }
                QStringList names{QStringLiteral("a")};
                co_await take(names);
            }
            """,
        "the pattern in comments and strings": """\
            QCoro::Task<> f() {
                // co_await f([] {});
                /* co_await f(Draft{}); */
                log("co_await f([p] { return {}; })");
                co_await g(R"(co_await f([] {}))", 1'000'000, 'x');
            }
            """,
        "declarations, namespaces and initialiser lists": """\
            namespace corvane {
            namespace {
            struct Draft : Base {
                QString name{"x"};
            };
            enum class Mode : int { a, b };
            } // namespace
            Owner::Owner(QObject *parent)
                : QObject(parent), m_list{1, 2}
            {
                connect(this, &Owner::changed, this, [this] { spawn(reload()); });
            }
            QCoro::Task<> Owner::reload() const
            {
                co_await m_store->load(m_id);
            }
            } // namespace corvane
            """,
    }

    def test_cases(self):
        for name, snippet in self.CASES.items():
            with self.subTest(name):
                self.assertEqual(findings(snippet), [])


if __name__ == "__main__":
    unittest.main()
