#pragma once
// A long-running process with nothing to do for minutes gives back what its
// last piece of work left in its address space: the heap it freed, and the
// pages of the files it maps (the libraries loaded for the work) that it
// never wrote to. Those are dropped from its own page tables only; the page
// cache keeps them for whoever else uses them, and they come back at the
// next use.
namespace halvorn {

void ReleaseIdleMemory();

}  // namespace halvorn
