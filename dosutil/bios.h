// The small emulated BIOS data area: the diskette motor counter at
// 0040:0040 (kept, no effect), the screen rows minus one at 0040:0084 (from
// the terminal) and the machine model byte at F000:FFFE (0xFC, an AT).
// Every other address reads 0 and ignores writes.
#pragma once

int peekb(unsigned offset, unsigned segment);
int peekw(unsigned offset, unsigned segment);
void pokeb(int value, unsigned offset, unsigned segment);
