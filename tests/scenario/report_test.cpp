// The report writer as a user meets it: reports to a file and to devices
// (a plain file, a FIFO, the print spooler through a stand-in `lp`), page
// breaks, the progress box, Esc, every failure message; the template
// editor, new templates, the template hot list, the page size prompt and
// the report menu.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/settings.h"
#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/records.h"
#include "db/tags.h"
#include "report/output.h"
#include "report/reportmenu.h"
#include "report/template.h"
#include "support/browsing.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "support/hostlocale.h"
#include "support/layout.h"
#include "support/scripts.h"
#include "terminal/osfiles.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace kimo {
namespace {

using namespace kimo::testing;

// The tests compare errorline(message) with the message itself, character for character, so a
// change of wording in the program has to be made here as well.
constexpr const char* kBadReference = "Bad field reference in template -- report stopped";
constexpr const char* kOverflow = "Rendering buffer overflow -- report stopped";
constexpr const char* kNoTags = "No records have been tagged for reporting";
constexpr const char* kNoDevice = "The specified device does not respond";
constexpr const char* kDeviceGone = "The output device does not respond anymore";
constexpr const char* kNoCreate = "File creation failed";
constexpr const char* kOutOfRange = "Page size out of range";

// A template file: the lines, empty lines up to 16, "-" filler, a final LF.
std::string templateblock(const std::vector<std::string>& lines) {
  // Short input is filled up with empty lines, since a template has kTemplateLines line ends
  // whatever its text. resize() then adds "-" up to the status offset, and the last two bytes "-"
  // and LF complete the block. Lines that together pass the status offset would be cut by the
  // resize() without a word, so test templates must stay below it.
  std::string t;
  for (size_t i = 0; i < kTemplateLines; ++i) t += (i < lines.size() ? lines[i] : "") + "\n";
  t.resize(kStatusOffset, '-');
  return t + "-\n";
}

// Records r01/p01, r02/p02, ... in key order.
std::vector<Fields> numbered(int n) {
  // The leading zero keeps text order equal to number order: without it "r10" would sort before
  // "r2" and the record positions would no longer match i. This holds up to 99 records.
  std::vector<Fields> out;
  for (int i = 1; i <= n; ++i) {
    std::string k = (i < 10 ? "0" : "") + std::to_string(i);
    out.push_back({"r" + k, "p" + k});
  }
  return out;
}

// The positions 1 to n, for tagging each record of a database made with numbered(n).
std::vector<int> positions(int n) {
  std::vector<int> out;
  for (int i = 1; i <= n; ++i) out.push_back(i);
  return out;
}

// Keys of a report with the template "rep" to the named file or device.
std::string tofile(const std::string& name) { return R"("rep" Enter s )" + typed(name) + " Enter"; }
// The device prompt opens with a name already in it, so ^U empties it before the new one is typed.
// The file prompt needs no such key.
std::string todevice(const std::string& name) {
  return R"("rep" Enter p ^U )" + typed(name) + " Enter";
}

// Searches the whole screen, for messages whose place is not part of the test, such as those of
// the fatal screen.
bool shows(const char* message) { return dump().find(message) != std::string::npos; }

class ReportTest : public ::testing::Test {
 protected:
  TempDir dir;

  // report() never closes the database, so the handle is still open here. The hooks go first,
  // because a fault left installed by a test could otherwise hit this close. TearDown() runs
  // before the member dir is destroyed, so the file is closed while its folder still exists.
  void TearDown() override {
    resetfilehooks();
    if (db.dbfile >= 0) fileclose(db.dbfile);
    dbstate.dbfile = -1;
  }

  // "Cards" with the fields Name and Phone and the given records.
  static void cards(const std::vector<Fields>& records) {
    writedatabase("Cards", {"Name", "Phone"}, records);
  }
  // Opens "Cards" and tags the positions.
  static void opencards(const std::vector<int>& tagged) {
    ASSERT_GE(dbopen("Cards"), 0);
    for (int p : tagged) settag(p, true);
  }
  // A report of the tagged records through writereport(-1).
  static RunResult report(const std::string& script, const std::vector<int>& tagged,
                          int pagesize = 59, const std::function<void()>& before = {}) {
    // A script that runs out inside the report ends the run there and leaves the screen as it was,
    // which lets the tests look at prompts and boxes. If writereport() returns by itself,
    // scriptdone is false and keysleft tells how many keys were not read.
    return runwith(script, [&] {
      opencards(tagged);
      // The parameter hides the global of the same name, hence the qualified name.
      kimo::pagesize = pagesize;
      // Runs after the database is open and tagged, so a fault installed here meets the report and
      // not the opening.
      if (before) before();
      // With -1 the report asks for its template by name, which is why the scripts start with
      // "rep". A handle of an open template is used directly instead.
      writereport(-1);
    });
  }
};

// ---- file and device output ----------------------------------------------

TEST_F(ReportTest, FileGetsTheRenderedTaggedRecordsInOrderWithoutFormFeeds) {
  cards({{"Adams", "111"}, {"Baker", "222"}, {"Clark", "333"}, {"Dunn", "444"}});
  // The ends of template lines print nothing; a line feed comes from the written \n alone. "%1:6|"
  // pads Adams to six characters and "%2\n" goes on in the same output line, giving "Adams |111".
  // Baker, at position 2, is not tagged.
  writefile("rep.tp", templateblock({"%1:6|", "%2\\n"}));
  // Page size 1 would put form feeds between these records on a device; the file must show none.
  RunResult r = report(tofile("out.txt"), {1, 3, 4}, 1);
  EXPECT_FALSE(r.scriptdone);
  EXPECT_EQ(r.keysleft, 0u);
  EXPECT_EQ(readfile("out.txt"), "Adams |111\nClark |333\nDunn  |444\n");
}

TEST_F(ReportTest, EveryFieldOfASixteenFieldDatabaseReachesTheTemplate) {
  Fields names;
  Fields record;
  std::string line;
  std::string expected;
  for (int i = 1; i <= 16; ++i) {
    names.push_back("F" + std::to_string(i));
    record.push_back("v" + std::to_string(i));
    // The references go up to %16, so a number of two digits has to be read whole: "%12;" is field
    // 12, not field 1 followed by a 2.
    line += "%" + std::to_string(i) + ";";
    expected += "v" + std::to_string(i) + ";";
  }
  writedatabase("Cards", names, {record});
  writefile("rep.tp", templateblock({line}));
  RunResult r = report(tofile("out.txt"), {1});
  EXPECT_EQ(r.keysleft, 0u);
  EXPECT_EQ(readfile("out.txt"), expected);
}

TEST_F(ReportTest, ProgressBoxFrameAndHint) {
  cards(numbered(5));
  writefile("rep.tp", templateblock({"%1\\n"}));
  // Three of five records are tagged, and the box counts the tagged ones: it ends at 3 of 3, not
  // at 5 of 5.
  report(tofile("out.txt"), {2, 4, 5});
  EXPECT_EQ(text(26, 6, 26), "Writing report: __3 of __3") << dump();
  EXPECT_EQ(attr(26, 6), msgtextattr);
  EXPECT_EQ(attr(42, 6), msgtextattr);
  EXPECT_EQ(attr(23, 5), msgframeattr);
  EXPECT_EQ(attr(54, 7), msgframeattr);
  // The list area covers columns 10 to 69 and rows 2 to 21. The next two checks look one cell past
  // its right and lower edges.
  EXPECT_EQ(attr(10, 2), listattr);
  EXPECT_EQ(attr(69, 21), listattr);
  EXPECT_EQ(attr(70, 21), screenattr);
  EXPECT_EQ(attr(10, 22), screenattr);
  EXPECT_NE(row(23).find(" Press [ESC] to interrupt "), std::string::npos);
}

TEST_F(ReportTest, ProgressBoxInTheSmallLayout) {
  // The length is given because the second byte is zero and would end the string. The third byte,
  // 0xFF, switches zoom mode on and with it the small layout.
  writefile(kSettingsFile, std::string("\xff\x00\xff\xff\x3b", 5));
  cards(numbered(3));
  writefile("rep.tp", templateblock({"%1\\n"}));
  report(tofile("out.txt"), {1, 3});
  // The words before the first number take 16 columns, so it stands at 18 + 16 = 34. The second
  // follows three digits and " of " at column 41.
  EXPECT_EQ(text(18, 6, 26), "Writing report: __2 of __2") << dump();
  EXPECT_EQ(text(34, 6, 3), "__2");
  EXPECT_EQ(text(41, 6, 3), "__2");
  EXPECT_EQ(attr(10, 2), listattr);
  EXPECT_EQ(attr(53, 14), listattr);
  EXPECT_EQ(attr(54, 14), screenattr);
  EXPECT_EQ(readfile("out.txt"), "r01\nr03\n");
}

struct PagingCase {
  const char* name;
  int pagesize;
  int records;
  std::string line;                 // the template's only line
  std::string (*rendered)(const Fields&);
  std::vector<int> feedsbefore;     // records preceded by a form feed
};

TEST_F(ReportTest, DeviceGetsFormFeedsByPageSizeAndAFinalOne) {
  // A form feed goes out before a record that would pass the page size, and the count then starts
  // again. With 59 lines, 19 records of 3 lines fill 57, and the 20th would make 60, so the feeds
  // come before 20, 39 and 58. With 1 line, even the first record of 2 lines is too long and gets
  // a feed. With 4 lines, two records of 2 fill the page exactly, so the feed waits for the third.
  const PagingCase cases[] = {
      {"59 lines, 3-line records", 59, 60, "%1\\n%2\\n\\n",
       [](const Fields& f) { return f[0] + "\n" + f[1] + "\n\n"; }, {20, 39, 58}},
      {"1 line, 2-line records", 1, 4, "%1\\n%2\\n",
       [](const Fields& f) { return f[0] + "\n" + f[1] + "\n"; }, {1, 2, 3, 4}},
      {"page just filled", 4, 5, "%1\\n%2\\n",
       [](const Fields& f) { return f[0] + "\n" + f[1] + "\n"; }, {3, 5}},
      {"one-line records", 2, 5, "%1\\n", [](const Fields& f) { return f[0] + "\n"; }, {3, 5}},
      {"records without line feeds never fill a page", 1, 3, "%1;",
       [](const Fields& f) { return f[0] + ";"; }, {}},
  };
  for (const PagingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so neither the output file nor the device file of the case
    // before is met again. A report file already there would bring up a question the script does
    // not answer.
    TempDir casedir;
    std::vector<Fields> records = numbered(c.records);
    cards(records);
    writefile("rep.tp", templateblock({c.line}));
    writefile("printer.dev", "");
    RunResult r = report(todevice("printer.dev"), positions(c.records), c.pagesize);
    EXPECT_EQ(r.keysleft, 0u);
    std::string expected;
    std::string expectedfile;
    for (int i = 1; i <= c.records; ++i) {
      std::string rendered = c.rendered(records[static_cast<size_t>(i - 1)]);
      for (int b : c.feedsbefore)
        if (b == i) expected += '\f';
      expected += rendered;
      expectedfile += rendered;
    }
    // The last page is ended by a form feed of its own, also when no page was ever filled.
    expected += '\f';
    EXPECT_EQ(readfile("printer.dev"), expected);

    // The same report in a file has no form feed at all.
    report(tofile("out.txt"), positions(c.records), c.pagesize);
    EXPECT_EQ(readfile("out.txt"), expectedfile);
  }
}

TEST_F(ReportTest, FormFeedWrittenByTheTemplateReachesAFile) {
  cards(numbered(2));
  writefile("rep.tp", templateblock({"%1\\f"}));
  report(tofile("out.txt"), {1, 2});
  EXPECT_EQ(readfile("out.txt"), "r01\fr02\f");
}

TEST_F(ReportTest, DeviceIsWrittenFromItsStartWithoutEmptyingIt) {
  cards(numbered(1));
  writefile("rep.tp", templateblock({"%1"}));
  // The report is four bytes, r01 and the form feed, and replaces just the first four of the ten.
  // Opening the device with truncation would lose "456789".
  writefile("printer.dev", "0123456789");
  report(todevice("printer.dev"), {1});
  EXPECT_EQ(readfile("printer.dev"), "r01\f456789");
}

TEST_F(ReportTest, FifoDeviceReceivesTheReport) {
  cards(numbered(3));
  writefile("rep.tp", templateblock({"%1 %2\\r\\n"}));
  ASSERT_EQ(mkfifo("printer.fifo", 0600), 0);
  // A reader holds the FIFO open so that the bytes stay in it after the
  // report closes its end.
  int reader = ::open("printer.fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // Each record has one line, so with a page size of 1 the second tagged record is the one that
  // needs a new page. The carriage return in the template is not counted as a line.
  report(todevice("printer.fifo"), {1, 3}, 1);
  std::string got;
  char buf[4096];
  // The writing end is closed by now, so read() returns the stored bytes and then 0. Were a writer
  // still open it would return -1, as the descriptor does not block, and the loop would end as
  // well.
  ssize_t n;
  while ((n = ::read(reader, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  ::close(reader);
  EXPECT_EQ(got, "r01 p01\r\n\fr03 p03\r\n\f");
}

TEST_F(ReportTest, BadFirstReferenceWritesOnlyTheFinalFormFeed) {
  cards(numbered(3));
  // Cards has two fields, so %3 names none and the first record already fails.
  writefile("rep.tp", templateblock({"%1 %3"}));
  writefile("printer.dev", "");
  RunResult r = report(todevice("printer.dev") + " Esc", positions(3));
  EXPECT_EQ(r.keysleft, 0u);
  EXPECT_EQ(errorline(kBadReference), kBadReference);
  EXPECT_EQ(readfile("printer.dev"), "\f");

  // For a file the name is created although nothing could be rendered, and it stays empty because
  // files get no final form feed.
  report(tofile("out.txt") + " Esc", positions(3));
  EXPECT_TRUE(exists("out.txt"));
  EXPECT_EQ(readfile("out.txt"), "");
}

TEST_F(ReportTest, OverflowStopsBeforeTheRecord) {
  std::string twentyone;
  // The template text \99- stands for 99 hyphens, so 21 of them make 2079 characters, more than
  // the rendering buffer takes. Twenty repeats, 1980 characters, still fit, as the test with the
  // spooler that stops reading shows.
  for (int i = 0; i < 21; ++i) twentyone += "\\99-";
  cards(numbered(2));
  writefile("rep.tp", templateblock({twentyone}));
  writefile("printer.dev", "");
  RunResult r = report(todevice("printer.dev") + " Esc", positions(2));
  EXPECT_EQ(r.keysleft, 0u);
  EXPECT_EQ(errorline(kOverflow), kOverflow);
  EXPECT_EQ(readfile("printer.dev"), "\f");
}

TEST_F(ReportTest, EmptyRenderingEndsTheReportAtThatRecord) {
  // The second record has no phone and the template consists of that field alone, so its rendering
  // is empty. The report ends there without an error and C is not written, though it is tagged and
  // has a phone.
  cards({{"A", "1"}, {"B", ""}, {"C", "3"}});
  writefile("rep.tp", templateblock({"%2"}));
  writefile("printer.dev", "");
  RunResult r = report(todevice("printer.dev"), positions(3));
  EXPECT_EQ(r.keysleft, 0u);
  EXPECT_EQ(readfile("printer.dev"), "1\f");
  report(tofile("out.txt"), positions(3));
  EXPECT_EQ(readfile("out.txt"), "1");
}

TEST_F(ReportTest, EscTypedAheadKeepsWhatWasWritten) {
  cards(numbered(5));
  writefile("rep.tp", templateblock({"%1\\n"}));
  // Keys typed ahead are read once per record: the two x are dropped, Esc
  // stops the report before the third record.
  RunResult r = report(tofile("out.txt") + " ~x ~x ~Esc", positions(5));
  EXPECT_EQ(r.keysleft, 0u);
  EXPECT_EQ(readfile("out.txt"), "r01\nr02\n");
  // The box keeps the count of the last record written, as the report stops before it gets to the
  // third.
  EXPECT_EQ(text(26, 6, 26), "Writing report: __2 of __5");
}

TEST_F(ReportTest, EscIsPolledAtUntaggedRecordsToo) {
  cards(numbered(5));
  writefile("rep.tp", templateblock({"%1\\n"}));
  writefile("printer.dev", "");
  RunResult r = report(todevice("printer.dev") + " ~x ~Esc", {1, 5});
  EXPECT_EQ(r.keysleft, 0u);
  EXPECT_EQ(readfile("printer.dev"), "r01\n\f");
}

TEST_F(ReportTest, NoTaggedRecordShowsItsMessage) {
  cards(numbered(2));
  writefile("rep.tp", templateblock({"%1"}));
  RunResult r = report("Esc", {});
  EXPECT_EQ(r.keysleft, 0u);
  EXPECT_EQ(errorline(kNoTags), kNoTags);
  EXPECT_NE(row(23).find("Press [ESC]"), std::string::npos);
}

TEST_F(ReportTest, NoTaggedRecordClosesTheTemplateGiven) {
  cards(numbered(2));
  writefile("rep.tp", templateblock({"%1"}));
  int handle = -1;
  // writereport() takes over the handle it is given and must close it even when it stops before
  // writing. fcntl() with F_GETFD returns -1 for a descriptor that is no longer open.
  runwith("Esc", [&] {
    opencards({});
    handle = fileopen("rep.tp", kOpenUpdate);
    ASSERT_GE(handle, 0);
    writereport(handle);
    EXPECT_EQ(fcntl(handle, F_GETFD), -1);
  });
  EXPECT_EQ(errorline(kNoTags), kNoTags);
}

TEST_F(ReportTest, GivingUpAtAnyQuestionWritesNothing) {
  struct GiveUp {
    const char* name;
    const char* script;
  };
  // The scripts go one question further from case to case and then give up. "old.txt" lies in the
  // folder each time, but only the last script names it and so reaches the question about an
  // existing file.
  const GiveUp cases[] = {
      {"template prompt", "Esc"},
      {"empty template name", "Enter"},
      {"output menu", R"("rep" Enter Esc)"},
      {"device prompt", R"("rep" Enter p Esc)"},
      {"file prompt", R"("rep" Enter s Esc)"},
      {"existing file", R"("rep" Enter s "old.txt" Enter Esc)"},
  };
  for (const GiveUp& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir casedir;
    cards(numbered(2));
    writefile("rep.tp", templateblock({"%1"}));
    writefile("old.txt", "keep");
    RunResult r = report(c.script, {1});
    EXPECT_FALSE(r.scriptdone);
    // No key may be left over: a leftover would mean that the report had ended at an earlier
    // question than the case names.
    EXPECT_EQ(r.keysleft, 0u);
    EXPECT_EQ(readfile("old.txt"), "keep");
    EXPECT_EQ(readfile("rep.tp"), templateblock({"%1"}));
  }
}

TEST_F(ReportTest, ExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
  cards(numbered(2));
  writefile("rep.tp", templateblock({"%1"}));
  writefile("old.txt", "keep");
  // Try a different name first, then delete the existing file.
  report(R"("rep" Enter s "old.txt" Enter Enter "old.txt" Enter Down Enter)", {1, 2});
  EXPECT_EQ(readfile("old.txt"), "r01r02");
}

TEST_F(ReportTest, LongFileNameCreatesTheFileTheDialogChecked) {
  cards(numbered(1));
  writefile("rep.tp", templateblock({"%1"}));
  // Five characters too long: the name is cut to 30, and the check for an existing file has to use
  // the cut name too. The file with 35 letters is therefore neither asked about nor touched, and
  // the report lands beside it.
  std::string longname(35, 'n');
  writefile(longname, "keep");
  report(tofile(longname), {1});
  EXPECT_EQ(readfile(longname), "keep");
  EXPECT_EQ(readfile(longname.substr(0, 30)), "r01");
}

TEST_F(ReportTest, DevicePromptStartsWithTheSettingEveryTime) {
  cards(numbered(1));
  writefile("rep.tp", templateblock({"%1"}));
  writefile("printer.dev", "");
  // The second report needs the template name again but no device, since the script is to end
  // while the prompt is open. That is why scriptdone is true here.
  RunResult r = runwith(todevice("printer.dev") + R"( "rep" Enter p)", [] {
    opencards({1});
    writereport(-1);
    writereport(-1);
  });
  EXPECT_TRUE(r.scriptdone);
  // Second report: the prompt "Output device" shows LPT1 again.
  EXPECT_EQ(text(9 + 3, 12, 16), "Output device : ") << dump();
  // The blank after LPT1 matters: it shows that nothing of the longer name typed before is left in
  // the field.
  EXPECT_EQ(text(28, 12, 5), "LPT1 ");
  EXPECT_STREQ(outputdevice, "LPT1");
  EXPECT_NE(row(23).find("Enter the output device name"), std::string::npos);
  EXPECT_EQ(readfile("printer.dev"), "r01\f");
}

// ---- the failure table ---------------------------------------------------

// A template file shorter than a block is one the user wrote: it is read
// like a foreign one, its text rendered. A read that gives less than the
// file holds is a failure of the file and stays fatal.
TEST_F(ReportTest, AShortTemplateIsReadLikeAForeignOne) {
  struct Case {
    std::string file;
    std::string report;
  };
  // Line ends in the file join its lines without printing: "%1", "," and "%2\n" give "r01,p01" and
  // a line feed. A last line without a line end counts too. In the last case the first 16 line
  // ends are blank lines, so the %1 after them is not part of the template and the report is
  // empty.
  const Case cases[] = {
      {"", ""},
      {"\n", ""},
      {"%1 %2\\n", "r01 p01\nr02 p02\n"},
      {"%1\n,\n%2\\n\n", "r01,p01\nr02,p02\n"},
      {std::string(1000, '\n') + "%1\\n", ""},   // the text ends with the 16th line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir casedir;
    cards(numbered(2));
    writefile("rep.tp", c.file);
    RunResult r = report(tofile("out.txt"), {1, 2});
    EXPECT_FALSE(r.ended) << dump();
    EXPECT_FALSE(shows("writereport(")) << dump();
    EXPECT_EQ(readfile("out.txt"), c.report);
    EXPECT_EQ(readfile("rep.tp"), c.file) << "the report does not write the template";
  }
  TempDir casedir;
  cards(numbered(1));
  writefile("rep.tp", templateblock({"%1"}));
  // Each read gives less than was asked for from here on, though the template is a full block.
  // That is a failure of the file rather than a short template, so the run ends on the fatal
  // screen, which waits for the Esc.
  RunResult r = report(R"("rep" Enter Esc)", {1}, 59, [] {
    filefault = [](FileOp op, long, const char* name) {
      (void)name;
      return op == FileOp::read ? Fault::shortio : Fault::none;
    };
  });
  EXPECT_TRUE(r.ended);
  EXPECT_TRUE(shows("writereport(1)")) << dump();
}

TEST_F(ReportTest, GarbageTemplatesAreRenderedOrRefused) {
  // A fixed seed, so a failing round can be repeated with the same bytes.
  std::mt19937 rng(11);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    TempDir casedir;
    cards(numbered(3));
    std::string garbage(kBlockSize, 0);
    // Even rounds draw from the characters a template's syntax is made of, which makes references,
    // escapes and line ends far more likely than with plain random bytes. The terminating zero is
    // left out by the sizeof minus one.
    const char alphabet[] = "%\\:0123456789nef-\n";
    for (char& c : garbage)
      c = round % 2 ? static_cast<char>(rng()) : alphabet[rng() % (sizeof alphabet - 1)];
    writefile("rep.tp", garbage);
    writefile("printer.dev", "");
    RunResult r = report(todevice("printer.dev") + " Esc", positions(3));
    EXPECT_FALSE(r.ended);
    std::string out = readfile("printer.dev");
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\f');
    // The last Esc is read only if an error box is waiting for it. So no key left means that the
    // template was refused, and one of the two refusals must be on the screen. Otherwise it was
    // rendered to the end.
    if (r.keysleft == 0) {
      EXPECT_TRUE(shows(kBadReference) || shows(kOverflow)) << dump();
    }
  }
}

TEST_F(ReportTest, DeviceThatCannotBeOpened) {
  cards(numbered(1));
  writefile("rep.tp", templateblock({"%1"}));
  RunResult r = report(todevice("no/such/device") + " Esc", {1});
  EXPECT_EQ(r.keysleft, 0u);
  EXPECT_EQ(errorline(kNoDevice), kNoDevice);
  // The attempt must not create the folders of the path it was given.
  EXPECT_FALSE(exists("no"));
}

TEST_F(ReportTest, ReportFileThatCannotBeCreated) {
  cards(numbered(1));
  writefile("rep.tp", templateblock({"%1"}));
  RunResult r = runwith(tofile("out.txt") + " Esc", [] {
    opencards({1});
    // The report is written under a scratch name beside out.txt: its
    // making fails.
    filefault = [](FileOp op, long, const char* name) {
      // Calls that carry no name pass a null pointer, which strstr() must not get. Matching the
      // scratch name alone lets the template itself open normally, so it is the making of the
      // report file that fails.
      return op == FileOp::open && name && std::strstr(name, ".out.txt.") ? Fault::fail : Fault::none;
    };
    writereport(-1);
  });
  EXPECT_EQ(r.keysleft, 0u);
  EXPECT_EQ(errorline(kNoCreate), kNoCreate);
  EXPECT_FALSE(exists("out.txt"));
}

// Fails the nth write from the moment it is installed.
void failwrite(int nth, Fault fault) {
  // The count lives in the hook, so it starts at 0 with each installation. Just the nth write
  // fails; later ones succeed again, which lets a test see whether the form feed still goes out
  // after a failed record.
  filefault = [nth, fault, count = 0](FileOp op, long, const char*) mutable {
    if (op != FileOp::write) return Fault::none;
    return ++count == nth ? fault : Fault::none;
  };
}

TEST_F(ReportTest, ShortWriteToTheDeviceStopsTheReport) {
  struct ShortCase {
    const char* name;
    int nth;
    Fault fault;
    std::string expected;
  };
  // Writes: record 1, record 2, ... and the final form feed.
  const ShortCase cases[] = {
      {"failed write of the second record", 2, Fault::fail, "r01 p01\n\f"},
      {"half of the second record", 2, Fault::shortio, "r01 p01\nr02 \f"},
      {"the final form feed", 4, Fault::fail, "r01 p01\nr02 p02\nr03 p03\n"},
  };
  // Half of "r02 p02" with its line feed is 4 of 8 bytes, so "r02 " gets through. The report stops
  // there, yet the form feed is sent as the third write. In the last case writes 1 to 3 are the
  // records and the fourth is the form feed itself, so the message has to come even though each
  // record arrived.
  for (const ShortCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir casedir;
    cards(numbered(3));
    writefile("rep.tp", templateblock({"%1 %2\\n"}));
    writefile("printer.dev", "");
    RunResult r = runwith(todevice("printer.dev") + " Esc", [&] {
      opencards(positions(3));
      // Installed after the database is open, so that the count starts with the report's own
      // writes.
      failwrite(c.nth, c.fault);
      writereport(-1);
    });
    // The fault must be gone before the next case prepares its files.
    resetfilehooks();
    EXPECT_EQ(r.keysleft, 0u);
    EXPECT_FALSE(r.ended);
    EXPECT_EQ(errorline(kDeviceGone), kDeviceGone);
    EXPECT_EQ(readfile("printer.dev"), c.expected);
  }
}

TEST_F(ReportTest, ShortWriteToTheReportFileEndsOnTheFatalScreen) {
  cards(numbered(3));
  writefile("rep.tp", templateblock({"%1\\n"}));
  // Unlike a device that stops responding, a failed write to a report file ends the program. The
  // final Esc is for the fatal screen.
  RunResult r = runwith(tofile("out.txt") + " Esc", [] {
    opencards(positions(3));
    // A report saved to a file goes out in one write of all its records.
    failwrite(1, Fault::shortio);
    writereport(-1);
  });
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.status, 1) << "the fatal screen ends with status 1";
  EXPECT_TRUE(shows("writereport(2)")) << dump();
}

TEST_F(ReportTest, AFailedWriteKeepsTheReportFileItWasToReplace) {
  cards(numbered(3));
  writefile("rep.tp", templateblock({"%1\\n"}));
  writefile("out.txt", "last week's report\n");
  // "Down Enter" answers that the old file may go.
  RunResult r = runwith(tofile("out.txt") + " Down Enter Esc", [] {
    opencards(positions(3));
    failwrite(1, Fault::shortio);
    writereport(-1);
  });
  EXPECT_TRUE(r.ended);
  EXPECT_TRUE(shows("writereport(2)")) << dump();
  // The new report goes to a scratch file first and takes the old one's place once it is complete,
  // so a write that fails leaves the old text whole. The loop below checks that the scratch file
  // does not stay behind.
  EXPECT_EQ(readfile("out.txt"), "last week's report\n");
  for (const auto& entry : std::filesystem::directory_iterator("."))
    EXPECT_NE(entry.path().filename().string().rfind(".out.txt.", 0), 0u) << entry.path();
}

// ---- the print spooler ---------------------------------------------------

// A stand-in `lp` first (and alone) on PATH for the life of the object.
class FakeSpooler {
 public:
  // body: shell lines run by the fake lp; ARGS and OUT name its files.
  explicit FakeSpooler(const std::string& body) {
    std::string here = TempDirPath();
    mkdir("bin", 0700);
    std::string script = "#!/bin/sh\nARGS='" + here + "/lp.args'\nOUT='" + here + "/lp.out'\n" + body;
    writefile("bin/lp", script);
    chmod("bin/lp", 0700);
    // The value is copied at once, because the setenv() below may make the pointer from getenv()
    // invalid.
    const char* old = std::getenv("PATH");
    saved_ = old ? old : "";
    // The bin folder is the whole of PATH, so a real lp of the machine cannot be started by
    // mistake. It also means that scripts have to call cat by its full path.
    setenv("PATH", (here + "/bin").c_str(), 1);
  }
  ~FakeSpooler() { setenv("PATH", saved_.c_str(), 1); }

  static std::string TempDirPath() {
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? cwd : ".";
  }

 private:
  std::string saved_;
};

// printf repeats its format for each argument, so lp.args holds one argument per line: "lp -s -d
// LPT2" leaves "-s", "-d" and "LPT2". An argument split or joined on the way would show. cat then
// keeps the job byte for byte.
constexpr const char* kTakesTheJob = "printf '%s\\n' \"$@\" > \"$ARGS\"\n/bin/cat > \"$OUT\"\nexit 0\n";

TEST_F(ReportTest, PrinterNamesGoToTheSpoolerWithoutAShell) {
  struct SpoolCase {
    const char* device;
    std::string args;
  };
  // LPT1 and PRN mean the default printer, so no -d is passed. LPT2 and LPT3 name a queue, in
  // capitals however the user typed them.
  const SpoolCase cases[] = {
      {"LPT1", "-s\n"}, {"lpt1", "-s\n"}, {"Prn", "-s\n"},
      {"LPT2", "-s\n-d\nLPT2\n"}, {"lpt3", "-s\n-d\nLPT3\n"},
  };
  for (const SpoolCase& c : cases) {
    SCOPED_TRACE(c.device);
    TempDir casedir;
    FakeSpooler lp(kTakesTheJob);
    cards(numbered(3));
    writefile("rep.tp", templateblock({"%1\\n%2\\n"}));
    RunResult r = report(todevice(c.device), positions(3), 2);
    EXPECT_EQ(r.keysleft, 0u);
    EXPECT_EQ(readfile("lp.args"), c.args);
    // Each record fills a page of two lines exactly, so the feeds come before the second and the
    // third record, and one more ends the job.
    EXPECT_EQ(readfile("lp.out"), "r01\np01\n\fr02\np02\n\fr03\np03\n\f");
    EXPECT_FALSE(shows(kDeviceGone));
    EXPECT_FALSE(exists(c.device));
  }
}

// The program blocks some signals for the terminal; the spooler it starts
// must not inherit that. (A shell script would clear its mask itself, so
// the stand-in is a Python one.)
TEST_F(ReportTest, TheSpoolerStartsWithNoSignalBlocked) {
  // The system's own interpreter: the stand-in runs with nothing else on PATH.
  const std::string python = "/usr/bin/python3";
  if (access(python.c_str(), X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  // Used here for its folder and PATH; the shell script it writes is replaced by the Python one in
  // the next statement.
  FakeSpooler lp("exit 0\n");
  writefile("bin/lp",
            "#!" + python + "\n"
            "import sys\n"
            "status = [l for l in open('/proc/self/status') if l.startswith('SigBlk:')]\n"
            "open('lp.args', 'w').write(''.join(status))\n"
            "open('lp.out', 'wb').write(sys.stdin.buffer.read())\n");
  cards(numbered(1));
  writefile("rep.tp", templateblock({"%1"}));
  // Blocks two signals in this process as the program does. A blocked signal mask survives both
  // fork and exec, so the child has it too unless it is cleared before lp starts.
  sigset_t blocked, saved;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGWINCH);
  sigaddset(&blocked, SIGTSTP);
  sigprocmask(SIG_BLOCK, &blocked, &saved);
  report(todevice("LPT1"), {1});
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  std::string status = readfile("lp.args");
  ASSERT_NE(status.find("SigBlk:"), std::string::npos) << status;
  // Linux shows the mask as 16 hexadecimal digits with one bit per signal, so sixteen zeros mean
  // that nothing is blocked.
  EXPECT_NE(status.find("SigBlk:\t0000000000000000"), std::string::npos) << status;
  EXPECT_EQ(readfile("lp.out"), "r01\f");
}

TEST_F(ReportTest, OtherNamesAreNotSpooled) {
  FakeSpooler lp(kTakesTheJob);
  cards(numbered(1));
  writefile("rep.tp", templateblock({"%1"}));
  // The file has to exist beforehand: a name that is no printer is opened as a device and not
  // created.
  writefile("LPT4", "");
  report(todevice("LPT4"), {1});
  EXPECT_EQ(readfile("LPT4"), "r01\f");
  EXPECT_FALSE(exists("lp.out"));
}

TEST_F(ReportTest, SpoolerRefusingTheJobIsReported) {
  FakeSpooler lp("/bin/cat > \"$OUT\"\nexit 1\n");
  cards(numbered(2));
  writefile("rep.tp", templateblock({"%1\\n"}));
  RunResult r = report(todevice("LPT1") + " Esc", positions(2));
  EXPECT_EQ(r.keysleft, 0u);
  EXPECT_EQ(errorline(kDeviceGone), kDeviceGone);
  EXPECT_EQ(readfile("lp.out"), "r01\nr02\n\f");
}

TEST_F(ReportTest, SpoolerThatStopsReadingDoesNotEndTheProgram) {
  FakeSpooler lp("exit 1\n");
  std::string big;
  // Each record renders to 20 times 99, or 1980 characters, and 60 of them make 118800 bytes. That
  // is more than the usual 64 KiB of a Linux pipe, so the report is sure to write to a pipe nobody
  // reads. SIGPIPE would end the process at that point by default.
  for (int i = 0; i < 20; ++i) big += "\\99x";
  cards(numbered(60));
  writefile("rep.tp", templateblock({big}));
  struct sigaction before {};
  // The handler is noted before the report and compared after it, since whatever is done about
  // SIGPIPE during the job must not outlast it.
  sigaction(SIGPIPE, nullptr, &before);
  RunResult r = report(todevice("LPT1") + " Esc", positions(60));
  EXPECT_FALSE(r.ended);
  EXPECT_EQ(r.keysleft, 0u);
  EXPECT_EQ(errorline(kDeviceGone), kDeviceGone);
  struct sigaction after {};
  sigaction(SIGPIPE, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(ReportTest, MissingSpoolerIsADeviceThatDoesNotRespond) {
  mkdir("empty", 0700);
  std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
  // A folder with nothing in it is all of PATH, so lp cannot be found. The message is the one for
  // a device that never opened, not the one for a device lost on the way.
  setenv("PATH", (FakeSpooler::TempDirPath() + "/empty").c_str(), 1);
  cards(numbered(1));
  writefile("rep.tp", templateblock({"%1"}));
  RunResult r = report(todevice("LPT1") + " Esc", {1});
  setenv("PATH", old.c_str(), 1);
  EXPECT_EQ(r.keysleft, 0u);
  EXPECT_EQ(errorline(kNoDevice), kNoDevice);
  // The name must not be taken as a plain file when the spooler is missing.
  EXPECT_FALSE(exists("LPT1"));
}

// ---- the bytes of a report -------------------------------------------------

// Files and the spooler take the host's encoding; a FIFO or a character
// device keeps the stored bytes for a printer that speaks code page 437.
// Pages are counted the same either way.
TEST_F(ReportTest, ReportsAreInTheHostEncodingExceptOnFifosAndCharacterDevices) {
  enum class To { file, plaindevice, fifo, spooler };
  struct Case {
    const char* what;
    const char* locale;
    const char* forced;     // KIMO_CHARSET, or null
    To to;
    int pagesize;
    std::string output;
    std::string file;       // for To::file: the report file's name
  };
  // In code page 437 the byte 0x82 is é and 0x81 is ü. Café comes first although Müller is written
  // first, because the records are in key order.
  const std::string utf8 = "Café 2\nMüller 1\n";
  const std::string cp437 = "Caf\x82 2\nM\x81ller 1\n";
  const std::string utf8paged = "Café 2\n\fMüller 1\n\f";
  const std::string cp437paged = "Caf\x82 2\n\fM\x81ller 1\n\f";
  // A forced charset beats the locale for files, but a FIFO keeps the stored bytes even when UTF-8
  // is forced. The page size of 1 puts a feed between the two records on devices, while 59 leaves
  // just the final one; files get none.
  const Case cases[] = {
      {"file, UTF-8", "C.UTF-8", nullptr, To::file, 59, utf8, "Café.txt"},
      {"file, C locale (UTF-8)", "C", nullptr, To::file, 59, utf8, "Café.txt"},
      {"file, KIMO_CHARSET=cp437", "C.UTF-8", "cp437", To::file, 59, cp437, "Caf\x82.txt"},
      {"file, KIMO_CHARSET=utf-8", "C", "utf-8", To::file, 59, utf8, "Café.txt"},
      {"plain file as device, UTF-8", "C.UTF-8", nullptr, To::plaindevice, 1, utf8paged, ""},
      {"plain file as device, C locale (UTF-8)", "C", nullptr, To::plaindevice, 1, utf8paged, ""},
      {"FIFO, UTF-8", "C.UTF-8", nullptr, To::fifo, 1, cp437paged, ""},
      {"FIFO, KIMO_CHARSET=utf-8", "C", "utf-8", To::fifo, 59, cp437 + "\f", ""},
      {"spooler, UTF-8", "C.UTF-8", nullptr, To::spooler, 1, utf8paged, ""},
      {"spooler, C locale (UTF-8)", "C", nullptr, To::spooler, 59, utf8 + "\f", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir casedir;
    // Lasts for one pass of the loop, so the next case starts from the settings of the test run
    // again. A null second value leaves the charset to the locale.
    HostLocale host(c.locale, c.forced);
    cards({{"M\x81" "ller", "1"}, {"Caf\x82", "2"}});
    writefile("rep.tp", templateblock({"%1 %2\\n"}));
    std::string got;
    switch (c.to) {
      case To::file:
        report(tofile("Caf\x82.txt"), {1, 2}, c.pagesize);
        got = readfile(c.file);
        // The typed name is in stored bytes and the file is made under one form of it. A sum of 1
        // rules out a second file under the other form.
        EXPECT_EQ(exists("Café.txt") + exists("Caf\x82.txt"), 1) << "one file";
        break;
      case To::plaindevice:
        writefile("printer.dev", "");
        report(todevice("printer.dev"), {1, 2}, c.pagesize);
        got = readfile("printer.dev");
        break;
      // The braces are needed: a jump to the spooler label below would otherwise pass over the
      // initialisation of reader, which C++ does not allow.
      case To::fifo: {
        ASSERT_EQ(mkfifo("printer.fifo", 0600), 0);
        // Held open so that the bytes stay in the FIFO after the report
        // closes its end; read once the report is done.
        int reader = ::open("printer.fifo", O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        report(todevice("printer.fifo"), {1, 2}, c.pagesize);
        char buf[4096];
        ssize_t n;
        while ((n = ::read(reader, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
        ::close(reader);
        break;
      }
      case To::spooler: {
        // Lives until the end of this block, so PATH is back to its old value before the next
        // case.
        FakeSpooler lp(kTakesTheJob);
        report(todevice("LPT1"), {1, 2}, c.pagesize);
        got = readfile("lp.out");
        break;
      }
    }
    EXPECT_EQ(got, c.output);
    EXPECT_FALSE(shows(kDeviceGone));
  }
}

TEST(SpoolerQueue, NamesInAnyCase) {
  // There are three kinds of answer: an empty string for the default printer, a queue name in
  // capitals, and null for a name that is no printer. The first and the last must not be confused,
  // so the result has to be tested for null and not for being empty.
  EXPECT_STREQ(spoolerqueue("LPT1"), "");
  EXPECT_STREQ(spoolerqueue("pRn"), "");
  EXPECT_STREQ(spoolerqueue("Lpt2"), "LPT2");
  EXPECT_STREQ(spoolerqueue("LPT3"), "LPT3");
  for (const char* other : {"LPT", "LPT4", "LPT1:", " LPT1", "PRN1", "", "printer"})
    EXPECT_EQ(spoolerqueue(other), nullptr) << other;
}

// ---- the report menu -----------------------------------------------------

TEST_F(ReportTest, ReportMenuLabelsAndHints) {
  cards(numbered(1));
  // An empty script ends the run at the first key the menu waits for, which leaves the freshly
  // drawn menu on the screen.
  runwith("", [] {
    opencards({});
    reportmenu();
  });
  const char* labels[] = {"Write report    [R]", "Edit template   [E]", "Hot list        [H]",
                          "New template    [N]", "Set page size   [P]"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(text(30, 10 + i, 19), labels[i]) << dump();
  EXPECT_EQ(attr(30, 10), menubarattr);
  EXPECT_EQ(attr(30, 11), menuitemattr);
  EXPECT_EQ(attr(28, 9), menuframeattr);
  EXPECT_NE(row(23).find(" Write a report using an existing template "), std::string::npos);
}

TEST_F(ReportTest, ReportMenuHintsFollowTheBar) {
  const char* hints[] = {"Modify an existing template",
                         "Select a template from the directory listing",
                         "Create a new template from the scratch",
                         "Change the number of lines per report page"};
  // The first item's hint is checked in the test before, so hints[0] belongs to the second item
  // and needs one Down.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    cards(numbered(1));
    runwith(pressed("Down", i + 1), [] {
      opencards({});
      reportmenu();
    });
    EXPECT_NE(row(23).find(hints[i]), std::string::npos) << dump();
  }
}

TEST_F(ReportTest, LeavingTheReportMenuDoesNothing) {
  cards(numbered(1));
  int result = -1;
  RunResult r = runwith("Esc", [&] {
    opencards({1});
    result = reportmenu();
  });
  EXPECT_FALSE(r.scriptdone);
  EXPECT_EQ(result, 0);
  // The cell where the first label began shows the list area again, so the menu has cleaned up
  // behind itself.
  EXPECT_EQ(attr(30, 10), listattr);
}

TEST_F(ReportTest, ReportMenuWritesAReport) {
  cards(numbered(2));
  writefile("rep.tp", templateblock({"%2,"}));
  RunResult r = runwith("r " + tofile("out.txt"), [] {
    opencards({1, 2});
    reportmenu();
  });
  EXPECT_FALSE(r.scriptdone);
  EXPECT_EQ(readfile("out.txt"), "p01,p02,");
}

// ---- the template editor -------------------------------------------------

TEST_F(ReportTest, EditorScreenInTheWideLayout) {
  writefile("rep.tp", templateblock({"Hello %1", "second"}));
  // No database is open here: the editor works on the template file alone.
  runwith(R"(e "rep" Enter)", [] { reportmenu(); });
  EXPECT_EQ(text(5, 21, 70),
            R"(        \\=\  \e=ESC  \f=FF  \n=LF  \r=CR  \t=HT  \nnX=nn * X         )")
      << dump();
  EXPECT_EQ(text(5, 22, 69), R"(        %N=field N  %N:M=fld N length M  \%=%    [ESC] = exit        )");
  EXPECT_EQ(attr(2, 20), helpframeattr);
  EXPECT_EQ(attr(77, 23), helpframeattr);
  EXPECT_EQ(attr(5, 21), helptextattr);
  EXPECT_EQ(attr(2, 1), formframeattr);
  EXPECT_EQ(attr(77, 18), formframeattr);
  EXPECT_EQ(attr(78, 1), screenattr);
  for (int i = 0; i < 16; ++i) {
    char label[8];
    // The number is padded to two places, so each label is five characters wide and the text of
    // each line starts at column 10.
    std::snprintf(label, sizeof label, "%2d : ", i + 1);
    EXPECT_EQ(text(5, 2 + i, 5), label);
  }
  EXPECT_EQ(attr(5, 2), formnameattr);
  EXPECT_EQ(text(10, 2, 9), "Hello %1 ");
  // The line being edited has its own colour; the next one shows the colour of a field that is not
  // active.
  EXPECT_EQ(attr(10, 2), editattr);
  EXPECT_EQ(text(10, 3, 7), "second ");
  EXPECT_EQ(attr(10, 3), fieldattr);
}

TEST_F(ReportTest, EditorScreenInTheSmallLayout) {
  writefile(kSettingsFile, std::string("\xff\x00\xff\xff\x3b", 5));
  writefile("rep.tp", templateblock({"Hello %1"}));
  runwith(R"(e "rep" Enter)", [] { reportmenu(); });
  EXPECT_EQ(text(4, 15, 54), R"(\\=\  \e=ESC  \f=FF  \n=LF  \r=CR  \t=HT   \nnX=nn * X)") << dump();
  EXPECT_EQ(text(4, 16, 54), R"(%N=field N  %N:M=fld N length M  \%=%     [ESC] = exit)");
  EXPECT_EQ(attr(1, 14), helpframeattr);
  EXPECT_EQ(attr(60, 17), helpframeattr);
  EXPECT_EQ(attr(1, 1), formframeattr);
  EXPECT_EQ(attr(60, 1), formframeattr);
  EXPECT_EQ(attr(61, 1), screenattr);
  EXPECT_EQ(text(4, 2, 5), " 1 : ");
  EXPECT_EQ(text(4, 11, 5), "10 : ");
  EXPECT_EQ(text(9, 2, 8), "Hello %1");
}

struct EditCase {
  const char* name;
  std::vector<std::string> before;
  const char* keys;   // in the editor, ending with the Esc that leaves it
  std::vector<std::string> after;
};

TEST_F(ReportTest, EditorWritesTheTemplateLayoutBack) {
  // The template stays at 16 lines whatever is done. Deleting a line moves the later ones up and
  // adds an empty one at the end, while inserting pushes the 16th out for good, as the last case
  // shows.
  const EditCase cases[] = {
      {"typing into a line", {"Hello %1", "second"}, R"("X" Down End "!" Esc)",
       {"XHello %1", "second!"}},
      {"unchanged", {"a", "b"}, "Esc", {"a", "b"}},
      {"a line deleted", {"one", "two", "three"}, "^D Esc", {"two", "three"}},
      {"a line inserted", {"one", "two", "three"}, "Down ^O \"new\" Esc",
       {"one", "new", "two", "three"}},
      {"a line inserted with ^\\", {"one"}, "^\\ Esc", {"", "one"}},
      {"the last line pushed out", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12",
                                     "13", "14", "15", "16"},
       "^O Esc", {"", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14",
                  "15"}},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir casedir;
    writefile("rep.tp", templateblock(c.before));
    RunResult r = runwith(std::string(R"(e "rep" Enter )") + c.keys, [] { reportmenu(); });
    EXPECT_FALSE(r.scriptdone);
    // Compares the whole block, so the filler and the last two bytes are checked along with the
    // lines.
    EXPECT_EQ(readfile("rep.tp"), templateblock(c.after));
  }
}

TEST_F(ReportTest, EditorRestoresTheLayoutOfAForeignFile) {
  // Sixteen line ends make an empty template, and what follows is text a template does not use.
  // Saving must turn that rest into "-" and the last two bytes, here "D" and CR, into "-" and LF.
  std::string foreign = std::string(16, '\n') + "stale text\n";
  foreign.resize(kBlockSize - 2, 'x');
  foreign += "D\r";
  writefile("rep.tp", foreign);
  runwith(R"(e "rep" Enter Esc)", [] { reportmenu(); });
  EXPECT_EQ(readfile("rep.tp"), templateblock({}));
}

TEST_F(ReportTest, EditorKeepsALongerFileBeyondTheTemplate) {
  // The editor writes back one block and must not shorten the file, so bytes after the block stay.
  writefile("rep.tp", templateblock({"a"}) + "tail");
  runwith(R"(e "rep" Enter "b" Esc)", [] { reportmenu(); });
  EXPECT_EQ(readfile("rep.tp"), templateblock({"ba"}) + "tail");
}

TEST_F(ReportTest, EditorOnGarbageWritesAValidTemplate) {
  std::mt19937 rng(3);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    TempDir casedir;
    std::string garbage(kBlockSize, 0);
    for (char& c : garbage) c = static_cast<char>(rng());
    // Random bytes hold about four line feeds per 1024, far fewer than the 16 a template needs, so
    // the even rounds test line ends that have to be added. The 40 scattered here make enough of
    // them likely, so the odd rounds test text that is cut after the 16th.
    if (round % 2) for (int i = 0; i < 40; ++i) garbage[rng() % kBlockSize] = '\n';
    writefile("rep.tp", garbage);
    RunResult r = runwith(R"(e "rep" Enter Esc)", [] { reportmenu(); });
    EXPECT_FALSE(r.ended);
    std::string out = readfile("rep.tp");
    ASSERT_EQ(out.size(), static_cast<size_t>(kBlockSize));
    size_t lines = 0;
    size_t end = 0;
    // Leaves end just behind the 16th line feed. From there up to and including the status offset
    // nothing but "-" may follow.
    while (lines < kTemplateLines && end < kStatusOffset)
      if (out[end++] == '\n') ++lines;
    EXPECT_EQ(lines, static_cast<size_t>(kTemplateLines));
    EXPECT_EQ(out.substr(end, kStatusOffset + 1 - end), std::string(kStatusOffset + 1 - end, '-'));
    EXPECT_EQ(out[kBlockSize - 1], '\n');
    // Without changes the text is kept up to its 16th line end, or up to
    // where the missing line ends had to go.
    size_t kept = 0;
    for (size_t lfs = 0; kept < kStatusOffset && lfs < kTemplateLines;)
      if (garbage[kept++] == '\n') ++lfs;
    // If the garbage has no line end at all, 16 bytes before the status offset go to the added
    // ones, so that much less of the text is certain to survive. With some line ends present more
    // may be kept, but that is not checked.
    kept = std::min(kept, static_cast<size_t>(kStatusOffset - kTemplateLines));
    EXPECT_EQ(out.substr(0, kept), garbage.substr(0, kept));
  }
}

// The editor takes a short template as a foreign one and writes it back
// in the template layout.
TEST_F(ReportTest, TheEditorTakesAShortTemplateAsAForeignOne) {
  struct Case {
    std::string file;
    std::vector<std::string> lines;
  };
  // The second text has no line feed at the end and still counts as a line. Files shorter than a
  // block come back as full blocks, with their missing line ends and filler added.
  const Case cases[] = {
      {"", {}},
      {"%1 %2", {"%1 %2"}},
      {"first\nsecond\n", {"first", "second"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir casedir;
    writefile("rep.tp", c.file);
    RunResult r = runwith(R"(e "rep" Enter Esc)", [] { reportmenu(); });
    EXPECT_FALSE(r.ended) << dump();
    EXPECT_EQ(readfile("rep.tp"), templateblock(c.lines));
  }
}

TEST_F(ReportTest, EditorWriteBackFailureEndsOnTheFatalScreen) {
  writefile("rep.tp", templateblock({"a"}));
  // The first Esc leaves the editor and starts the write that fails, the second answers the fatal
  // screen. Hence no key is left.
  RunResult r = runwith(R"(e "rep" Enter "b" Esc Esc)", [] {
    failwrite(1, Fault::shortio);
    reportmenu();
  });
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.keysleft, 0u);
  EXPECT_TRUE(shows("edittemplate(2)")) << dump();
}

TEST_F(ReportTest, OpeningAMissingTemplateShowsTheOpenError) {
  RunResult r = runwith(R"(e "ghost" Enter Enter Esc)", [] { reportmenu(); });
  EXPECT_FALSE(r.scriptdone);
  EXPECT_EQ(text(28, 11, 19), "Could not open file") << dump();
  EXPECT_EQ(text(28, 13, 23), "Press [ESC] to continue");
  // Asking for a template that does not exist must not create it.
  EXPECT_FALSE(exists("ghost.tp"));
}

TEST_F(ReportTest, TemplateTitleIsCutToThirtyCharacters) {
  // The limit applies to the title without its extension. The seven letters typed after the 30th
  // are dropped, so the file found is the one made here.
  std::string title(30, 't');
  writefile(title + ".tp", templateblock({"x"}));
  runwith("e " + typed(title + "ignored") + " Enter Esc", [] { reportmenu(); });
  EXPECT_EQ(readfile(title + ".tp"), templateblock({"x"}));
  EXPECT_FALSE(exists(title + "ignored.tp"));
}

// ---- new templates ---------------------------------------------------------

TEST_F(ReportTest, NewTemplateOpensTheEditorOnSixteenEmptyLines) {
  RunResult r = runwith(R"(n "fresh" Enter)", [] { reportmenu(); });
  EXPECT_TRUE(r.scriptdone);
  EXPECT_EQ(text(5, 2, 5), " 1 : ") << dump();
  EXPECT_EQ(text(5, 17, 5), "16 : ");
  EXPECT_EQ(text(10, 3, 60), std::string(60, ' '));
  // The run ended with the editor still open, so the empty template was written when it was
  // created and not when the editor was left.
  EXPECT_EQ(readfile("fresh.tp"), templateblock({}));

  r = runwith(R"(n "fresh2" Enter Esc)", [] { reportmenu(); });
  EXPECT_FALSE(r.scriptdone);
  EXPECT_EQ(readfile("fresh2.tp"), templateblock({}));
}

TEST_F(ReportTest, NewTemplateWithTextTyped) {
  // The raw string keeps both backslashes, and the key script turns the pair into one typed
  // backslash. The template therefore holds the three signs of its own line feed escape after the
  // %, which the ordinary string below spells the same way.
  runwith(R"(n "fresh" Enter "%1" Down "%2\\n" Esc)", [] { reportmenu(); });
  EXPECT_EQ(readfile("fresh.tp"), templateblock({"%1", "%2\\n"}));
}

TEST_F(ReportTest, NewTemplateOverAnExistingOne) {
  writefile("fresh.tp", templateblock({"old"}));
  RunResult r = runwith(R"(n "fresh" Enter)", [] { reportmenu(); });
  EXPECT_TRUE(r.scriptdone);
  EXPECT_NE(row(6).find("A template with the given name already exists"), std::string::npos)
      << dump();

  // Give up: the old template stays.
  runwith(R"(n "fresh" Enter Up Enter)", [] { reportmenu(); });
  EXPECT_EQ(readfile("fresh.tp"), templateblock({"old"}));

  // Delete the existing file: a new, empty template.
  runwith(R"(n "fresh" Enter Down Enter Esc)", [] { reportmenu(); });
  EXPECT_EQ(readfile("fresh.tp"), templateblock({}));
}

// Fails the nth open of the named file from the moment it is installed.
void failopen(const char* file, int nth) {
  // Compares the full name, so opens of other files are neither counted nor failed. As in
  // failwrite(), the count starts at 0 with each installation, and calls without a name are passed
  // over before strcmp().
  filefault = [file, nth, count = 0](FileOp op, long, const char* name) mutable {
    if (op != FileOp::open || !name || std::strcmp(name, file) != 0) return Fault::none;
    return ++count == nth ? Fault::fail : Fault::none;
  };
}

TEST_F(ReportTest, NewTemplateFailures) {
  // Opens of fresh.tp: the dialog's check, the creation, the opening again.
  for (int nth : {2, 3}) {
    SCOPED_TRACE(nth);
    TempDir casedir;
    RunResult r = runwith(R"(n "fresh" Enter Esc)", [nth] {
      failopen("fresh.tp", nth);
      reportmenu();
    });
    resetfilehooks();
    EXPECT_FALSE(r.scriptdone);
    EXPECT_EQ(r.keysleft, 0u);
    EXPECT_EQ(text(28, 11, 19), "Could not open file") << dump();
  }
  TempDir casedir;
  RunResult r = runwith(R"(n "fresh" Enter Esc)", [] {
    // The first write of the run after this point is the new template's block. Half a block would
    // leave a damaged template, so this ends on the fatal screen, while a failed open just shows a
    // message.
    failwrite(1, Fault::shortio);
    reportmenu();
  });
  EXPECT_TRUE(r.ended);
  EXPECT_TRUE(shows("newtemplate(")) << dump();
}

// ---- the template hot list -----------------------------------------------

TEST_F(ReportTest, HotListShowsTheChosenTemplateAndItsMenu) {
  writefile("HOTLIST.tps", "LETTERS.TP\r\nLABELS.TP\r\n");
  RunResult r = runwith("Down Enter", [] { hotlistcommand(); });
  EXPECT_TRUE(r.scriptdone);
  EXPECT_EQ(text(30, 4, 18), "Template selected:") << dump();
  // The title is shown without its extension, and the blank after it shows that the carriage
  // return of the list's line is not taken as part of the name.
  EXPECT_EQ(text(30, 5, 7), "LABELS ");
  EXPECT_EQ(attr(30, 4), msgtextattr);
  EXPECT_EQ(attr(27, 3), msgframeattr);
  EXPECT_EQ(text(30, 11, 19), "Write report    [R]");
  EXPECT_EQ(text(30, 12, 19), "Edit template   [E]");
  EXPECT_NE(row(23).find(" Write report using the selected template "), std::string::npos);
}

TEST_F(ReportTest, HotListBoxShowsALongTitleCutToTheScreen) {
  std::string title;
  // The letters change from one place to the next, so a title cut at the wrong place would not
  // match.
  for (int i = 0; i < 100; ++i) title += static_cast<char>('a' + i % 26);
  writefile("HOTLIST.tps", title + ".tp\n");
  // Titles are cut to 30 characters when the file is opened, so the entry of 100 letters has to
  // lead to this shorter name.
  writefile(title.substr(0, 30) + ".tp", templateblock({"x"}));
  RunResult r = runwith("Enter", [] { hotlistcommand(); });
  EXPECT_TRUE(r.scriptdone);
  // 72 characters: the frame covers columns 0 to 77 of rows 3 to 6.
  EXPECT_EQ(text(3, 5, 73), title.substr(0, 72) + " ") << dump();
  EXPECT_EQ(attr(0, 5), msgframeattr);
  EXPECT_EQ(attr(77, 5), msgframeattr);
  EXPECT_EQ(attr(74, 5), msgtextattr);
  EXPECT_EQ(attr(75, 5), msgframeattr);
  EXPECT_EQ(text(0, 6, 78), std::string(78, ' '));
  EXPECT_EQ(attr(3, 6), msgframeattr);
  // The file the whole title names, cut to a title's 30 characters, opens.
  runwith("Enter e \"!\" Esc", [] { hotlistcommand(); });
  EXPECT_EQ(readfile(title.substr(0, 30) + ".tp"), templateblock({"!x"}));
}

struct HotCase {
  const char* name;
  std::string hotlist;
  std::vector<std::string> files;   // template files present
  std::string edited;               // the file the editor rewrites
};

TEST_F(ReportTest, HotListEditsTheChosenTemplate) {
  // A file of exactly the listed title with the extension in small letters is taken first, and a
  // name that differs in case serves when there is none. In the fourth case both files exist, and
  // the one in small letters must stay as it was.
  const HotCase cases[] = {
      {"exact name", "LETTERS.TP\r\nLABELS.TP\r\n", {"LABELS.tp"}, "LABELS.tp"},
      {"line feeds alone", "LETTERS.TP\nLABELS.TP\n", {"LABELS.tp"}, "LABELS.tp"},
      {"name in another case", "LETTERS.TP\r\nLABELS.TP\r\n", {"labels.tp"}, "labels.tp"},
      {"exact name wins", "LETTERS.TP\nLABELS.TP\n", {"labels.tp", "LABELS.tp"}, "LABELS.tp"},
      {"extension in capitals", "LETTERS.TP\nLABELS.TP\n", {"Labels.TP"}, "Labels.TP"},
  };
  for (const HotCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir casedir;
    writefile("HOTLIST.tps", c.hotlist);
    std::string stale = templateblock({"lab"});
    // Offset 100 lies in the filler, behind the 19 bytes of the 16 lines. Saving restores the
    // filler, so a file the editor has rewritten can be told from an untouched one by more than
    // the typed mark.
    stale.replace(100, 5, "stale");
    for (const std::string& f : c.files) writefile(f, stale);
    RunResult r = runwith(R"(Down Enter e "!" Esc)", [] { hotlistcommand(); });
    EXPECT_FALSE(r.scriptdone);
    EXPECT_EQ(r.keysleft, 0u);
    // Goes through each file present, because editing the right one is not enough: the others must
    // be the same byte for byte.
    for (const std::string& f : c.files)
      EXPECT_EQ(readfile(f), f == c.edited ? templateblock({"!lab"}) : stale) << f;
    EXPECT_FALSE(exists("LETTERS.tp"));
  }
}

// A template hot list in UTF-8 names its templates by their titles in code
// page 437; the file is the title's host form, the old one of the stored
// bytes, or a name of the host form in another case of A to Z.
TEST_F(ReportTest, HotListNamesTemplatesInTheHostEncoding) {
  const std::string muller = "M\x81" "ller";
  const HotCase cases[] = {
      {"UTF-8 line", "Lettre.tp\nMüller.tp\n", {"Müller.tp"}, "Müller.tp"},
      {"UTF-8 line, old file", "Lettre.tp\nMüller.tp\n", {muller + ".tp"}, muller + ".tp"},
      {"both files: the host form", "Lettre.tp\nMüller.tp\n", {muller + ".tp", "Müller.tp"},
       "Müller.tp"},
      {"another case", "Lettre.tp\nmüller.TP\n", {"Müller.tp"}, "Müller.tp"},
      {"stored bytes in the list", "Lettre.tp\n" + muller + ".tp\n", {"Müller.tp"}, "Müller.tp"},
  };
  for (const HotCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir casedir;
    // Sets UTF-8 as the host's encoding, so the result does not depend on the locale the tests are
    // started in.
    HostLocale host("C.UTF-8");
    writefile("HOTLIST.tps", c.hotlist);
    for (const std::string& f : c.files) writefile(f, templateblock({"lab"}));
    RunResult r = runwith(R"(Down Enter e "!" Esc)", [] { hotlistcommand(); });
    EXPECT_EQ(r.keysleft, 0u);
    for (const std::string& f : c.files)
      EXPECT_EQ(readfile(f), templateblock({f == c.edited ? "!lab" : "lab"})) << f;
    EXPECT_FALSE(exists("Lettre.tp"));
  }
}

TEST_F(ReportTest, HotListWritesAReportWithTheChosenTemplate) {
  cards(numbered(3));
  writefile("HOTLIST.tps", "LETTERS.TP\r\nLABELS.TP\r\n");
  writefile("LETTERS.tp", templateblock({"%1-"}));
  // The hot list hands over the template already chosen, so the script goes from r straight to the
  // output menu without typing a name.
  RunResult r = runwith(R"(Enter r s "out.txt" Enter)", [] {
    opencards({1, 3});
    hotlistcommand();
  });
  EXPECT_FALSE(r.scriptdone);
  EXPECT_EQ(readfile("out.txt"), "r01-r03-");
}

TEST_F(ReportTest, HotListReportWithoutTagsClosesTheTemplate) {
  cards(numbered(3));
  writefile("HOTLIST.tps", "LETTERS.TP\n");
  writefile("LETTERS.tp", templateblock({"%1-"}));
  long opens = 0;
  long closes = 0;
  RunResult r = runwith("Enter r Esc", [&] {
    opencards({});
    // Starts the counters again after the database was opened, so that its files are not counted.
    // Two opens and two closes are then left, for the hot list and the chosen template. With
    // nothing tagged the report stops early, and a template it did not close would show as a
    // missing close.
    resetfilehooks();
    hotlistcommand();
    opens = filestats.ops[static_cast<int>(FileOp::open)];
    closes = filestats.ops[static_cast<int>(FileOp::close)];
  });
  EXPECT_FALSE(r.scriptdone);
  EXPECT_EQ(errorline(kNoTags), kNoTags);
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(closes, 2);
}

TEST_F(ReportTest, HotListFailures) {
  struct HotFailure {
    const char* name;
    const char* hotlist;   // null: no file
    const char* script;
    int row;
    const char* message;
  };
  // A line counts as an entry when it ends in a line feed, so a lone "LETTERS.TP" makes an empty
  // list. The missing file shows on row 11 since its box has more lines than the others.
  const HotFailure cases[] = {
      {"no hot list", nullptr, "Esc", 12, "No entries found in the hotlist"},
      {"no complete line", "LETTERS.TP", "Esc", 12, "No entries found in the hotlist"},
      {"too long", nullptr, "Esc", 12, "The hotlist contains too many entries"},
      {"title naming no file", "GHOST.TP\n", "Enter e Esc", 11, "Could not open file"},
  };
  for (const HotFailure& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir casedir;
    if (c.hotlist) writefile("HOTLIST.tps", c.hotlist);
    // Built here because the table holds plain C strings. The file is 1025 empty lines, so the
    // limit is met although none of them names a template.
    if (std::string(c.name) == "too long") writefile("HOTLIST.tps", std::string(1025, '\n'));
    RunResult r = runwith(c.script, [] { hotlistcommand(); });
    EXPECT_FALSE(r.scriptdone);
    EXPECT_EQ(r.keysleft, 0u);
    EXPECT_NE(row(c.row).find(c.message), std::string::npos) << dump();
    EXPECT_FALSE(exists("GHOST.tp"));
  }
}

TEST_F(ReportTest, GivingUpTheHotListMenusDoesNothing) {
  writefile("HOTLIST.tps", "LETTERS.TP\n");
  writefile("LETTERS.tp", templateblock({"x"}));
  // The first script gives up in the list itself, the second in the menu that follows the choice.
  for (const char* script : {"Esc", "Enter Esc"}) {
    SCOPED_TRACE(script);
    RunResult r = runwith(script, [] { hotlistcommand(); });
    EXPECT_FALSE(r.scriptdone);
    EXPECT_EQ(readfile("LETTERS.tp"), templateblock({"x"}));
  }
}

// The demo folder's templates and their hot list, on a database with the
// demo's fields: 1 Name, 2 Phone, 3 Street, 4 City, 5 Zip, 6 Email.
TEST_F(ReportTest, ExampleTemplatesFromTheHotList) {
  // The examples are copied into the temporary folder and used there, so the test works on the
  // files that are delivered without being able to change them.
  for (const char* f : {"HOTLIST.tps", "phonelist.tp", "labels.tp"})
    writefile(f, readfile(std::string(KIMO_SOURCE_DIR) + "/examples/" + f));
  ASSERT_EQ(readfile("phonelist.tp").size(), static_cast<size_t>(kBlockSize));
  ASSERT_EQ(readfile("labels.tp").size(), static_cast<size_t>(kBlockSize));
  writedatabase("Addresses", {"Name", "Phone", "Street", "City", "Zip", "Email"},
                {{"Abbott, Grace", "5550142", "12 Elm Street", "Springfield", "62701",
                  "grace.abbott@example.com"},
                 {"Baker, Thomas", "5550199", "48 Oak Avenue", "Riverton", "82501",
                  "tbaker@example.net"}});
  auto run = [](const std::string& script) {
    return runwith(script, [] {
      ASSERT_GE(dbopen("Addresses"), 0);
      // Tags both records, as each appears in the reports below.
      settags(1);
      hotlistcommand();
    });
  };
  run(R"(Enter r s "phones.txt" Enter)");
  EXPECT_EQ(readfile("phones.txt"),
            "Abbott, Grace                  5550142          grace.abbott@example.com\n"
            "Baker, Thomas                  5550199          tbaker@example.net\n");
  run(R"(Down Enter r s "labels.txt" Enter)");
  // Each label takes six lines, three of text and three empty ones, so that labels on a sheet stay
  // at the same distance.
  EXPECT_EQ(readfile("labels.txt"),
            "Abbott, Grace\n12 Elm Street\nSpringfield 62701\n\n\n\n"
            "Baker, Thomas\n48 Oak Avenue\nRiverton 82501\n\n\n\n");
}

// ---- page size -----------------------------------------------------------

TEST_F(ReportTest, PageSizePromptShowsTheCurrentSize) {
  RunResult r = runwith("p", [] { reportmenu(); });
  EXPECT_TRUE(r.scriptdone);
  EXPECT_EQ(text(12, 12, 12), "Page size : ") << dump();
  EXPECT_EQ(text(24, 12, 3), "59 ");
  EXPECT_NE(row(23).find(" Enter the number of lines per page "), std::string::npos);
}

TEST_F(ReportTest, PageSizeAnswers) {
  struct SizeCase {
    const char* answer;
    int pagesize;     // afterwards, starting from 59
    bool refused;
  };
  // The answer is read as a number with leading blanks, a plus sign or zeros allowed, and it ends
  // at the first other character, so "12x" is 12. From 1 to 255 it is accepted. 256 and 65537
  // would turn into 0 and 1 if they were cut to 8 or 16 bits, so the range must be checked on the
  // whole number. An empty answer keeps 59.
  const SizeCase cases[] = {
      {"0", 59, true},      {"-5", 59, true},   {"%5", 59, true},  {"300", 59, true},
      {"word", 59, true},   {"256", 59, true},  {"65537", 59, true}, {"999999999", 59, true},
      {"12x", 12, false},   {"1", 1, false},    {"255", 255, false}, {"  7", 7, false},
      {"0012", 12, false},  {"", 59, false},    {"+40", 40, false},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.answer);
    TempDir casedir;
    int after = -1;
    RunResult r = runwith(std::string("^U ") + (*c.answer ? typed(c.answer) : "") + " Enter Esc",
                          [&] {
                            setpagesize();
                            after = pagesize;
                          });
    EXPECT_EQ(after, c.pagesize);
    EXPECT_EQ(errorline(kOutOfRange) == kOutOfRange, c.refused) << dump();
    // A refusal shows a box that uses up the Esc. After an accepted answer setpagesize() returns
    // at once and the Esc stays unread.
    EXPECT_EQ(r.keysleft, c.refused ? 0u : 1u);
    // The settings file keeps the old value.
    EXPECT_EQ(readfile(kSettingsFile).substr(4), "\x3b");
  }
}

TEST_F(ReportTest, PageSizeEscKeepsTheOldValue) {
  int after = -1;
  // The field was already changed when Esc came, so the typed 5 has to be thrown away and not just
  // left unread.
  runwith("^U \"5\" Esc", [&] {
    setpagesize();
    after = pagesize;
  });
  EXPECT_EQ(after, 59);
}

TEST_F(ReportTest, PageSizeSetIsUsedByTheNextReport) {
  cards(numbered(2));
  writefile("rep.tp", templateblock({"%1\\n"}));
  writefile("printer.dev", "");
  // The menu returns after one command, which is why the body calls it twice: once for the page
  // size, once for the report. With one line per page the second record starts a new page.
  runwith("p ^U \"1\" Enter r " + todevice("printer.dev"), [] {
    opencards({1, 2});
    reportmenu();
    reportmenu();
  });
  EXPECT_EQ(readfile("printer.dev"), "r01\n\fr02\n\f");
}

// ---- fields by name ------------------------------------------------------------

TEST(ReportFieldsByName, FollowTheirFieldsThroughAnInsertionAndAreUnknownAfterARename) {
  TempDir dir;
  writedatabase("Cards", {"Name", "Phone"}, {{"Baker", "222"}, {"Adams", "111"}});
  writefile("rep.tp", templateblock({"%{name:6}|%{PHONE}\\n"}));
  // The blank in front lets the keys be joined to the ones before; the first run has none before
  // it and drops it again with substr(1).
  const std::string report = " Esc s w Esc r r " + tofile("out.txt");
  browsedb("Cards", report.substr(1) + " q");
  // The template writes "name" and "PHONE" for the fields Name and Phone, so case does not matter.
  // A length works with a name as it does with a number.
  EXPECT_EQ(readfile("out.txt"), "Adams |111\nBaker |222\n");
  // With the old report still there the next run would stop at the question about an existing
  // file, and its keys would go astray.
  std::remove("out.txt");
  // A field in front of Phone: the names still find their fields.
  browsedb("Cards", "Esc d e i Down Enter \"Fax\" Enter Esc" + report + " q");
  // Phone is now the third field. A reference by number, %2, would print the empty Fax.
  EXPECT_EQ(readfile("out.txt"), "Adams |111\nBaker |222\n") << dump();
  std::remove("out.txt");
  // Phone renamed Tel: the old name is unknown.
  browsedb("Cards", "Esc d e n Down*2 Enter ^U \"Tel\" Enter Esc" + report);
  const std::string message = "Unknown field PHONE in the template";
  EXPECT_EQ(errorline(message), message) << dump();
  EXPECT_EQ(attr(boxcolumn(message), 12), msgtextattr);
  // The failed report leaves the structure changes in place: three fields with the new name, two
  // records and three blocks, counting the header.
  EXPECT_EQ(readfile("Cards.db").substr(0, 1024), headerblock("Cards", {"Name", "Fax", "Tel"}, 2, 3));
}

}  // namespace
}  // namespace kimo
