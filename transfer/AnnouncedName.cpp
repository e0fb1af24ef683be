#include "transfer/AnnouncedName.h"

#include "kit/CodePage.h"
#include "kit/File.h"
#include "kit/Translation.h"
#include "protocol/Messages.h"

SAnnouncedName AnnouncedName(std::string_view strTyped)
{
    SAnnouncedName name;
    // The file opened is the one the MCU hears of: Windows drops a trailing
    // dot or space when it opens "trail.hvp.", and sends trail.hvp's bytes.
    const std::string strOpened = KitPathAsOpened(std::string(strTyped));
    const std::string_view strPathUtf8 = strOpened;
    name.bOpenedAs = FileNameFromPath(strPathUtf8) != FileNameFromPath(strTyped);
    const SCodePageText path = KitCodePageFromUtf8(strPathUtf8);
    std::string_view strName = FileNameFromPath(path.strBytes, KitIsLeadByte);
    // The bare name on its own tells whether a replacement fell in the name or
    // only in its folders; a UTF-8 path needs no lead bytes to be cut.
    SCodePageText bare;
    if (path.bReplaced) {
        bare = KitCodePageFromUtf8(FileNameFromPath(strPathUtf8));
        name.bReplaced = bare.bReplaced;
        // A replacement never makes a separator: the default character is
        // none, and without best fit nothing else is put in. Should a code
        // page ever make one, the bare name alone is what goes out.
        if (strName != bare.strBytes) {
            strName = bare.strBytes;
            name.bReplaced = true;
        }
    }
#ifndef _WIN32
    const std::size_t nSlash = strPathUtf8.find_last_of('/');
    const std::string_view strOwn =
        nSlash == std::string_view::npos ? strPathUtf8 : strPathUtf8.substr(nSlash + 1);
    name.bSplit = strOwn.find('\\') != std::string_view::npos;
#endif
    name.bCut = strName.size() > FILE_NAME_FIELD_LEN - 1;
    name.strBytes = std::string(strName.substr(0, FILE_NAME_FIELD_LEN - 1));
    name.strShown = KitUtf8FromCodePage(name.strBytes);
    return name;
}

std::string AnnouncedNameNote(const SAnnouncedName& name)
{
    if (!name.IsChanged())
        return {};
    return KitSay(KitTranslate("AnnouncedName", "the MCU will see a changed name: %1"), {name.strShown});
}
