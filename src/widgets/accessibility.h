#pragma once

// Screen-reader interfaces for the shared widgets whose Qt defaults say too little:
// tab strips report their chosen tab, read-only texts are documents whose text cannot
// be changed from outside, the progress spinner is a busy progress bar, symbols are
// images and plain widgets shown as windows are windows. Installed once; the widgets
// call it when they are made.
namespace accessibility {

void install();

} // namespace accessibility
