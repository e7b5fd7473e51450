#ifndef QZTOOLS_FILEERRORS_INCLUDED
#define QZTOOLS_FILEERRORS_INCLUDED

#include "qztools/Exception"

/// Common base of the errors that QZTools::File::copy throws.
ORVEX_DECLARE_EXCEPTION(FileIOException, ORVEX::Exception)
ORVEX_DECLARE_EXCEPTION(FileOpenError, FileIOException)
ORVEX_DECLARE_EXCEPTION(FileReadError, FileIOException)
ORVEX_DECLARE_EXCEPTION(FileWriteError, FileIOException)

#endif
