// Giving back what only the start-up needed, from the OpenGL driver, Dear
// ImGui and the compiled-in data: a panel that rests for hours should hold
// little more than its picture.
#pragma once

namespace velorn {

// Uploads the font atlas again with one channel instead of four, a quarter
// of the texture memory (software renderers keep it in the process). The
// atlas's CPU pixels must still be there; without texture swizzles in the
// driver the texture stays as the backend made it.
void narrow_font_texture();

// After the first frame: the driver's shader compiler, which the backend's
// one program no longer needs, the pages of the compiled-in font, which is on
// the GPU now, the program's code and constant pages that only the start-up
// touched, and the heap pages freed by the start-up.
void release_start_up_memory();

// The whole pages of compiled-in data between `begin` and `end` leave the
// process, for data that nothing reads again once it is on the GPU; should
// anything read them after all, they come back from the program file.
void forget_pages(const char* begin, const char* end);

// The program's own pages that come from its file and are never written
// (headers, symbol tables, code, constants) leave the process; they come back
// from the file as they are read again. Written and relocated pages stay.
void forget_program_pages();

}  // namespace velorn
