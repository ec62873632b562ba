// The report menu of the browser and the template commands: opening,
// editing and creating templates (title + ".tp", layout in
// report/template.h), the template hot list command and the page size
// prompt. Keeps no state of its own: the page size is report/output.h's,
// which setpagesize changes for the rest of the run without writing the
// settings file (the next change of the options saves it with them).
#pragma once

namespace kimo {

// Shows the report menu once and carries out the choice; returns 0.
int reportmenu();

// Asks for a template title and opens its file for reading and writing,
// or with forreport for reading only (a report never writes its template,
// which may lie in a folder that cannot be written). The handle, or -1
// (Esc, an empty answer, or a failed open, reported).
int opentemplate(const char* hint, bool forreport = false);
// Edits the template in the open file and writes it back; returns 0. The
// caller closes the file.
int edittemplate(int handle);
// Creates a template file and edits it; returns 0.
int newtemplate();
// "Hot list        [H]": a template from "HOTLIST.tps", then write a
// report with it or edit it.
void hotlistcommand();
// "Set page size   [P]".
void setpagesize();

// Opens title + ".tp" (named as db/dbfile.h's dbfilename names it) for
// reading and writing, or with forreport for reading only. When no file has
// exactly that name, a file whose name differs from it only in the case of
// the letters A to Z is taken (hot list titles are often written in
// capitals). The handle, or -1.
int opentemplatefile(const char* title, bool forreport = false);

}  // namespace kimo
