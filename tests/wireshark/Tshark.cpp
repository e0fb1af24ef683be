#include "Tshark.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QXmlStreamReader>

#ifndef RESCUE_DISSECTOR_PATH
#error "RESCUE_DISSECTOR_PATH must name tools/wireshark/rescue.lua"
#endif

std::string SDecodedMessage::Get(const std::string& strName) const
{
    const auto it = fields.find(strName);
    return it == fields.end() ? std::string() : it->second;
}

std::string FindTshark()
{
    return QStandardPaths::findExecutable("tshark").toStdString();
}

std::vector<std::string> DecodeAsArgs(const std::vector<unsigned>& ports)
{
    std::vector<std::string> args;
    for (unsigned nPort : ports) {
        args.push_back("-d");
        args.push_back("tcp.port==" + std::to_string(nPort) + ",rescue");
    }
    return args;
}

std::vector<SDecodedMessage> MessagesOnPort(const std::vector<SDecodedMessage>& decoded, unsigned nPort)
{
    std::vector<SDecodedMessage> out;
    for (const auto& message : decoded)
        if (message.nSrcPort == nPort || message.nDstPort == nPort)
            out.push_back(message);
    return out;
}

namespace {
// Walks tshark's PDML: one <packet> per frame, its TCP ports in the tcp proto,
// one <proto name="rescue"> per message completed in that frame.
std::vector<SDecodedMessage> ParsePdml(const QByteArray& pdml, std::string& strError)
{
    std::vector<SDecodedMessage> messages;
    QXmlStreamReader xml(pdml);
    int nFrame = 0;
    unsigned nSrcPort = 0, nDstPort = 0;
    SDecodedMessage* pMessage = nullptr;
    int nDepthInMessage = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && pMessage && --nDepthInMessage == 0)
            pMessage = nullptr;
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (pMessage)
            ++nDepthInMessage;
        const auto attrs = xml.attributes();
        const std::string strName = attrs.value("name").toString().toStdString();
        if (xml.name() == u"packet") {
            nFrame = 0;
            nSrcPort = nDstPort = 0;
        } else if (strName == "frame.number") {
            nFrame = attrs.value("show").toInt();
        } else if (strName == "tcp.srcport") {
            nSrcPort = attrs.value("show").toUInt();
        } else if (strName == "tcp.dstport") {
            nDstPort = attrs.value("show").toUInt();
        } else if (xml.name() == u"proto" && strName == "rescue") {
            messages.push_back({nFrame, nSrcPort, nDstPort, {}});
            pMessage = &messages.back();
            nDepthInMessage = 1;
        } else if (pMessage && xml.name() == u"field" && !strName.empty()) {
            std::string strShow = attrs.value("show").toString().toStdString();
            if (strShow.empty())
                strShow = attrs.value("showname").toString().toStdString();
            pMessage->fields.emplace(strName, strShow);
        }
    }
    if (xml.hasError()) {
        strError = "tshark's PDML does not parse: " + xml.errorString().toStdString();
        return {};
    }
    return messages;
}
} // namespace

std::vector<SDecodedMessage> DecodeCapture(const std::string& strCapture,
                                           const std::vector<unsigned>& decodeAs, std::string& strError)
{
    const std::string strTshark = FindTshark();
    if (strTshark.empty()) {
        strError = "tshark is not installed";
        return {};
    }
    QStringList args{"-n",
                     "-r",
                     QString::fromStdString(strCapture),
                     "-X",
                     QString("lua_script:") + RESCUE_DISSECTOR_PATH,
                     "-T",
                     "pdml",
                     "-J",
                     "tcp rescue"};
    for (const auto& strArg : DecodeAsArgs(decodeAs))
        args << QString::fromStdString(strArg);

    QProcess tshark;
    tshark.start(QString::fromStdString(strTshark), args);
    if (!tshark.waitForFinished(120000) || tshark.exitStatus() != QProcess::NormalExit ||
        tshark.exitCode() != 0) {
        strError = "tshark " + args.join(' ').toStdString() + " failed (exit " +
                   std::to_string(tshark.exitCode()) + "): " + tshark.readAllStandardError().toStdString();
        return {};
    }
    // A dissector that fails to load is only reported on stderr.
    const QByteArray err = tshark.readAllStandardError();
    if (err.contains("Lua:") || err.contains("lua_script")) {
        strError = "tshark could not run the dissector: " + err.toStdString();
        return {};
    }
    return ParsePdml(tshark.readAllStandardOutput(), strError);
}
