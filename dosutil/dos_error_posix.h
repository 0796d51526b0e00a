// The one translation of a host error number into the DOS error a program
// is given. Every host call of the layer that fails reports through here,
// so a program sees the same number for the same cause on every path.
#pragma once

// The DOS error number for a host errno value: 2 for a missing entry, 3 for
// a path through something that is no directory, 5 for what the host
// refuses (permission, an existing name, a directory that is not empty),
// 39 for a full disc, and so on; 31 (general failure) for anything else.
int dos_error_from_errno(int host_errno);
