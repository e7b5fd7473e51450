#ifndef SUPPORT_XMLLINT_INCLUDED
#define SUPPORT_XMLLINT_INCLUDED

#include <string>

namespace support
{

/// xmllint's verdict on the document, which it reads from dir/report.xml: empty when it is
/// well-formed, else what xmllint said and its exit status.
std::string xmllint(const std::string& dir, const std::string& xml);

} // namespace support

#endif
