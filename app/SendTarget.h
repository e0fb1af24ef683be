#pragma once
// What Send checks before any socket exists: an address that names an MCU
// and a packet file that can be opened, asked about when it is empty.

#include <cstdint>
#include <optional>
#include <string>

class CIPAddressCtrl;
class IMessageBoxes;
class QWidget;

// An address and a file name are given; false once the operator has been
// told why not and the field at fault has the focus.
bool CheckSendTarget(CIPAddressCtrl& address, QWidget& fileName, std::uint32_t dwAddress,
                     const std::string& strFileName, IMessageBoxes* pBoxes);
// The file itself (once its checksum has passed): it opens, and an empty one
// is meant. Its size, or none once the operator has been told why not.
std::optional<std::uint64_t> CheckSendFile(QWidget& fileName, const std::string& strFileName,
                                           IMessageBoxes* pBoxes);
