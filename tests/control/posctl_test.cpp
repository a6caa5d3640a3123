// posctl's script language: tokens and quoting, a whole session against the virtual printer
// with the output it must print, and the errors that stop a script.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "control/posctl_script.h"
#include "tests/control/control_env.h"
#include "tests/control/posctl_session.h"

using namespace control_test;
using posctl::Token;


TEST(PosctlScript, TokensOfALine) {
  std::vector<Token> t;
  std::string error;
  ASSERT_TRUE(posctl::tokenize("PrintNormal 2 \"\\x1B|cAabc\\n\"  # centred", &t, &error)) << error;
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].kind, Token::Kind::Word);
  EXPECT_EQ(t[0].word, "PrintNormal");
  EXPECT_EQ(t[1].kind, Token::Kind::Number);
  EXPECT_EQ(t[1].number, 2);
  EXPECT_EQ(t[2].kind, Token::Kind::String);
  EXPECT_EQ(t[2].text, u"\x1B|cAabc\n");

  ASSERT_TRUE(posctl::tokenize("MapMode=-13 0x1E 0xFFFFFFFF true false RX10 \"\\t\\r\\\\\\\"\\u20AC\xC3\xA9#\"",
                               &t, &error))
      << error;
  ASSERT_EQ(t.size(), 9u);
  EXPECT_EQ(t[1].kind, Token::Kind::Equals);
  EXPECT_EQ(t[2].number, -13);
  EXPECT_EQ(t[3].number, 0x1E);
  EXPECT_EQ(t[4].number, -1);
  EXPECT_EQ(t[5].kind, Token::Kind::Bool);
  EXPECT_EQ(t[5].number, 1);
  EXPECT_EQ(t[6].number, 0);
  EXPECT_EQ(t[7].kind, Token::Kind::Word);
  EXPECT_EQ(t[7].word, "RX10");
  EXPECT_EQ(t[8].text, u"\t\r\\\"\u20AC\u00E9#");

  ASSERT_TRUE(posctl::tokenize("   # only a comment", &t, &error));
  EXPECT_TRUE(t.empty());

  struct Bad {
    const char* line;
    const char* error;
  };
  for (const Bad& b : {Bad{"PrintNormal 2 \"abc", "unterminated string"},
                       Bad{"PrintNormal 2 \"a\\q\"", "unknown escape \\q"},
                       Bad{"PrintNormal 2 \"\\x1\"", "\\x needs two hexadecimal digits"},
                       Bad{"PrintNormal 2 \"\\u20A\"", "\\u needs four hexadecimal digits"},
                       Bad{"ClaimDevice 2147483648", "not a 32-bit number: 2147483648"},
                       Bad{"ClaimDevice 12ab", "not a 32-bit number: 12ab"}}) {
    EXPECT_FALSE(posctl::tokenize(b.line, &t, &error)) << b.line;
    EXPECT_EQ(error, b.error) << b.line;
  }
}

TEST(PosctlScript, QuotesStringsWithTheScriptsEscapes) {
  EXPECT_EQ(posctl::quote(u"plain"), "\"plain\"");
  EXPECT_EQ(posctl::quote(u"a\n\r\t\"\\"), "\"a\\n\\r\\t\\\"\\\\\"");
  EXPECT_EQ(posctl::quote(u"\x1B|cA\u00E9\u20AC\x7F"), "\"\\x1B|cA\\xE9\\u20AC\\x7F\"");
  EXPECT_EQ(posctl::quote(u""), "\"\"");
}

TEST(PosctlScript, AnErrorStopsTheScriptAtItsLine) {
  platform::ScriptedUiHook ui;
  CPosPrinterControl control;
  std::ostringstream out, err;
  posctl::ScriptRunner runner(control, ui, out);
  std::istringstream script("# nothing is open\nState\nFrobnicate 3\nState\n");
  EXPECT_EQ(runner.run(script, err), 1);
  EXPECT_EQ(out.str(), "State = 1\n");
  EXPECT_EQ(err.str(), "posctl: line 3: unknown member Frobnicate\n");

  struct Bad {
    const char* line;
    const char* error;
  };
  for (const Bad& b : {Bad{"= 3", "a line starts with a member name"},
                       Bad{"MapMode =", "a write is <Property> = <value>"},
                       Bad{"MapMode = 1 2", "a write is <Property> = <value>"},
                       Bad{"Mapmode = 1", "unknown property Mapmode"},
                       Bad{"RecLineChars 5", "a property is read as <Property> and written as <Property> = <value>"},
                       Bad{"ClaimDevice", "ClaimDevice takes 1 argument"},
                       Bad{"DirectIO 1 2 \"x\" 4", "DirectIO takes 1 to 3 arguments"},
                       Bad{"ClaimDevice \"x\"", "argument Timeout of ClaimDevice expects a number"},
                       Bad{"MapMode = \"x\"", "MapMode expects a number"},
                       Bad{"answer Maybe", "unknown answer Maybe"},
                       Bad{"press Later", "unknown button Later"},
                       Bad{"sleep", "sleep takes a number of milliseconds"}}) {
    std::string error;
    EXPECT_FALSE(runner.run_line(b.line, &error)) << b.line;
    EXPECT_EQ(error, b.error) << b.line;
  }
}

class PosctlSessionTest : public ControlTest {};

TEST_F(PosctlSessionTest, AWholeSessionPrintsEveryOutcome) {
  std::ostringstream out, err;
  posctl::ScriptRunner runner(*control_, ui_, out);
  std::vector<std::string> opened;
  runner.before_open = [&](const std::string& name) { opened.push_back(name); };
  std::istringstream script("# a session of the console\nOpen " + device() + "\n" + control_test::kSessionScript +
                            "ReleaseDevice\nClose\nResultCode\n");
  ASSERT_EQ(runner.run(script, err), 0) << err.str();
  std::vector<std::string> expected = {"Open -> 0 OPOS_SUCCESS (ResultCode 0, ResultCodeExtended 0)"};
  expected.insert(expected.end(), control_test::kSessionTranscript.begin(), control_test::kSessionTranscript.end());
  expected.insert(expected.end(), {
      "ReleaseDevice -> 0 OPOS_SUCCESS (ResultCode 0, ResultCodeExtended 0)",
      "Close -> 0 OPOS_SUCCESS (ResultCode 0, ResultCodeExtended 0)",
      "ResultCode = 0",
  });
  EXPECT_EQ(lines_of(out.str()), expected);
  EXPECT_EQ(opened, std::vector<std::string>{device()});
}

#ifndef _WIN32
// Natively only: the printer hangs up for good, which the shared fixture printer of the
// Windows tests must not.
TEST_F(PosctlSessionTest, OutputLostOnTheLinePrintsTheErrorEventAndTakesTheScriptsAnswer) {
  std::ostringstream out, err;
  posctl::ScriptRunner runner(*control_, ui_, out);
  // The worker raises the event through the runner: however the test ends, the service object
  // is closed (its worker stopped) before the runner goes.
  struct CloseFirst {
    CPosPrinterControl& control;
    ~CloseFirst() { control.Close(); }
  } close_first{*control_};
  std::string error;
  for (const std::string& line : {"Open " + device(), std::string("ClaimDevice 100")})
    ASSERT_TRUE(runner.run_line(line, &error)) << error;
  ASSERT_TRUE(printer_->wait_for_bytes(8, 2s));
  printer_->control("hangup-after 0");
  ASSERT_TRUE(runner.run_line("answer Cancel", &error)) << error;
  ASSERT_TRUE(runner.run_line("PrintNormal 2 \"lost\\n\"", &error)) << error;
  // The event comes from the worker, which leaves the error state once it has the answer.
  auto answered = [&] { return control_->ResultCode() == 111 && control_->State() == 2; };
  for (auto end = std::chrono::steady_clock::now() + 10s; !answered() && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(answered()) << "ResultCode " << control_->ResultCode() << ", State " << control_->State() << "\n" << out.str();
  ASSERT_EQ(ui_.boxes().size(), 1u);
  const std::vector<std::string> lines = lines_of(out.str());
  ASSERT_EQ(lines.size(), 5u) << out.str();
  // The event's two lines come from the worker, in their order, before or after the call's own
  // line, which shows the 111 when the worker stored it first.
  std::vector<std::string> rest(lines.begin() + 2, lines.end());
  const auto call = std::find_if(rest.begin(), rest.end(),
                                 [](const std::string& l) { return l.rfind("PrintNormal -> ", 0) == 0; });
  ASSERT_NE(call, rest.end()) << out.str();
  EXPECT_TRUE(*call == "PrintNormal -> 0 OPOS_SUCCESS (ResultCode 0, ResultCodeExtended 0)" ||
              *call == "PrintNormal -> 0 OPOS_SUCCESS (ResultCode 111, ResultCodeExtended 0)")
      << *call;
  rest.erase(call);
  EXPECT_EQ(rest, (std::vector<std::string>{"event SOError 111 0 1 11",
                                            "message \"SOError\" \"ResultCode 111, ResultCodeExtended 0\" -> Cancel"}));
  EXPECT_EQ(control_->ResultCode(), 111);
  EXPECT_EQ(control_->State(), 2);
}
#endif
