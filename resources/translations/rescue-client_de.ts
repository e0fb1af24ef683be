<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>AnnouncedName</name>
    <message>
        <source>the MCU will see a changed name: %1</source>
        <translation>die MCU sieht einen geänderten Namen: %1</translation>
    </message>
</context>
<context>
    <name>CFileDialog</name>
    <message>
        <source>All Files (*.*)</source>
        <translation>Alle Dateien (*.*)</translation>
    </message>
    <message>
        <source>All Files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Halvern Packet Files (*.hvp)</source>
        <translation>Halvern-Paketdateien (*.hvp)</translation>
    </message>
</context>
<context>
    <name>CFindMcuDlg</name>
    <message>
        <source>1 address</source>
        <translation>1 Adresse</translation>
    </message>
    <message>
        <source>%1 addresses</source>
        <translation>%1 Adressen</translation>
    </message>
    <message>
        <source>Find MCUs</source>
        <translation>MCUs finden</translation>
    </message>
    <message>
        <source>Looks for hosts that accept a connection on TCP port %1, where an MCU in rescue mode listens, and sends them nothing. An answer means that something listens on port %1, not that it is a confirmed MCU.</source>
        <translation>Sucht nach Hosts, die auf TCP-Port %1 eine Verbindung annehmen – dort lauscht eine MCU im Rettungsmodus –, und sendet ihnen nichts. Eine Antwort heißt, dass etwas auf Port %1 lauscht, nicht, dass es sicher eine MCU ist.</translation>
    </message>
    <message>
        <source>a network like 192.168.1.0/24 or a range like 10.0.0.20-60</source>
        <translation>ein Netz wie 192.168.1.0/24 oder ein Bereich wie 10.0.0.20-60</translation>
    </message>
    <message>
        <source>Networks or ranges to search</source>
        <translation>Zu durchsuchende Netze oder Bereiche</translation>
    </message>
    <message>
        <source>Every network of this computer</source>
        <translation>Alle Netze dieses Computers</translation>
    </message>
    <message>
        <source>&amp;Search:</source>
        <translation>Suchen &amp;in:</translation>
    </message>
    <message>
        <source>&amp;Find</source>
        <translation>&amp;Finden</translation>
    </message>
    <message>
        <source>S&amp;top</source>
        <translation>&amp;Anhalten</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>S&amp;chließen</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>Response</source>
        <translation>Antwort</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Hosts that answered</source>
        <translation>Hosts, die geantwortet haben</translation>
    </message>
    <message>
        <source>Double-click or press Enter to use the address in the main window</source>
        <translation>Doppelklicken oder die Eingabetaste drücken, um die Adresse ins Hauptfenster zu übernehmen</translation>
    </message>
    <message>
        <source>Nothing is searched until you press Find.</source>
        <translation>Gesucht wird erst, wenn Sie „Finden“ drücken.</translation>
    </message>
    <message>
        <source>Searching %1 on port %2…</source>
        <translation>Durchsuche %1 auf Port %2…</translation>
    </message>
    <message>
        <source>Searching %1 on port %2… %3 answered so far.</source>
        <translation>Durchsuche %1 auf Port %2… Bisher haben %3 geantwortet.</translation>
    </message>
    <message>
        <source>No host answered on port %1 (%2 searched).</source>
        <translation>Kein Host hat auf Port %1 geantwortet (%2 durchsucht).</translation>
    </message>
    <message>
        <source>%1 of %2 answered on port %3.</source>
        <translation>%1 von %2 haben auf Port %3 geantwortet.</translation>
    </message>
    <message>
        <source>Stopped.</source>
        <translation>Angehalten.</translation>
    </message>
    <message>
        <source>%1 is now the MCU&apos;s address in the main window.</source>
        <translation>%1 ist jetzt die Adresse der MCU im Hauptfenster.</translation>
    </message>
    <message>
        <source>A transfer is running: the MCU&apos;s address stays as it is until the transfer has ended.</source>
        <translation>Eine Übertragung läuft: Die Adresse der MCU bleibt, wie sie ist, bis die Übertragung beendet ist.</translation>
    </message>
</context>
<context>
    <name>CIPAddressCtrl</name>
    <message>
        <source>MCU IP address, part %1 of 4</source>
        <translation>IP-Adresse der MCU, Teil %1 von 4</translation>
    </message>
    <message>
        <source>MCU IP address</source>
        <translation>IP-Adresse der MCU</translation>
    </message>
    <message>
        <source>%1 is not allowed here: each part of the address is a number from 0 to 255.</source>
        <translation>%1 ist hier nicht erlaubt: Jeder Teil der Adresse ist eine Zahl von 0 bis 255.</translation>
    </message>
</context>
<context>
    <name>CRescueClientDlg</name>
    <message>
        <source>The ZentroMax packet file is transfering,
do you really want to terminate it?</source>
        <translation>Die ZentroMax-Paketdatei wird gerade übertragen,
wollen Sie die Übertragung wirklich abbrechen?</translation>
    </message>
    <message>
        <source>Please enter the MCU&apos;s IP address: 0.0.0.0 reaches no MCU.</source>
        <translation>Bitte geben Sie die IP-Adresse der MCU ein: 0.0.0.0 erreicht keine MCU.</translation>
    </message>
    <message>
        <source>Please choose the packet file to send.</source>
        <translation>Bitte wählen Sie die Paketdatei, die gesendet werden soll.</translation>
    </message>
    <message>
        <source>The connection to the MCU was lost.</source>
        <translation>Die Verbindung zur MCU wurde unterbrochen.</translation>
    </message>
    <message>
        <source>Check the cable and that the MCU is on, then press Send to try again.</source>
        <translation>Prüfen Sie das Kabel und ob die MCU eingeschaltet ist, und drücken Sie dann „Senden“, um es noch einmal zu versuchen.</translation>
    </message>
    <message>
        <source>The MCU answered with result status %1, which this program does not know.
The rescue is not confirmed.</source>
        <translation>Die MCU antwortete mit dem Ergebnisstatus %1, den dieses Programm nicht kennt.
Die Rettung ist nicht bestätigt.</translation>
    </message>
    <message>
        <source>Packet file name</source>
        <translation>Name der Paketdatei</translation>
    </message>
    <message>
        <source>Transfer progress</source>
        <translation>Fortschritt der Übertragung</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Fehlgeschlagen</translation>
    </message>
    <message>
        <source>Cannot create a socket!</source>
        <translation>Es kann kein Socket erstellt werden!</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Cannot open the file %1</source>
        <translation>Die Datei %1 kann nicht geöffnet werden</translation>
    </message>
    <message>
        <source>The packet file %1 is empty. Send it anyway?</source>
        <translation>Die Paketdatei %1 ist leer. Trotzdem senden?</translation>
    </message>
    <message>
        <source>A Zentro MCU is being rescued</source>
        <translation>Eine Zentro-MCU wird gerettet</translation>
    </message>
    <message>
        <source>transfer details</source>
        <translation>Details der Übertragung</translation>
    </message>
    <message>
        <source>MCU address:</source>
        <translation>MCU-Adresse:</translation>
    </message>
    <message>
        <source>Packet file:</source>
        <translation>Paketdatei:</translation>
    </message>
    <message>
        <source>Size:</source>
        <translation>Größe:</translation>
    </message>
    <message>
        <source>%1 (%2 bytes)</source>
        <translation>%1 (%2 Bytes)</translation>
    </message>
    <message>
        <source>Outcome:</source>
        <translation>Ergebnis:</translation>
    </message>
    <message>
        <source>still running</source>
        <translation>läuft noch</translation>
    </message>
    <message>
        <source>Started:</source>
        <translation>Begonnen:</translation>
    </message>
    <message>
        <source>Ended:</source>
        <translation>Beendet:</translation>
    </message>
    <message>
        <source>Average rate:</source>
        <translation>Mittlere Rate:</translation>
    </message>
    <message>
        <source>%1 (%2 bytes sent)</source>
        <translation>%1 (%2 Bytes gesendet)</translation>
    </message>
    <message>
        <source>Warnning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Date:</source>
        <translation>Datum:</translation>
    </message>
    <message>
        <source>Program version:</source>
        <translation>Programmversion:</translation>
    </message>
    <message>
        <source>The rescue history could not be written (%1)</source>
        <translation>Der Rettungsverlauf konnte nicht geschrieben werden (%1)</translation>
    </message>
</context>
<context>
    <name>CRescueClientSocket</name>
    <message>
        <source>Cannot open the file %1</source>
        <translation>Die Datei %1 kann nicht geöffnet werden</translation>
    </message>
    <message>
        <source>Invalid channel number!</source>
        <translation>Ungültige Kanalnummer!</translation>
    </message>
    <message>
        <source>The packet file is invalid!</source>
        <translation>Die Paketdatei ist ungültig!</translation>
    </message>
    <message>
        <source>System is rescued successfully. Reboot system now?</source>
        <translation>Das System wurde erfolgreich gerettet. System jetzt neu starten?</translation>
    </message>
    <message>
        <source>The file is shorter than when it was opened.</source>
        <translation>Die Datei ist kürzer als beim Öffnen.</translation>
    </message>
    <message>
        <source>Cannot read the file %1</source>
        <translation>Die Datei %1 kann nicht gelesen werden</translation>
    </message>
</context>
<context>
    <name>CRescueHistoryDlg</name>
    <message>
        <source>1 rescue</source>
        <translation>1 Rettung</translation>
    </message>
    <message>
        <source>%1 rescues</source>
        <translation>%1 Rettungen</translation>
    </message>
    <message>
        <source>%1 (of the first %2 bytes, the part sent)</source>
        <translation>%1 (der ersten %2 Bytes, des gesendeten Teils)</translation>
    </message>
    <message>
        <source>Rescue history</source>
        <translation>Rettungsverlauf</translation>
    </message>
    <message>
        <source>&amp;Record every rescue in this history</source>
        <translation>Jede Rettung in diesem &amp;Verlauf festhalten</translation>
    </message>
    <message>
        <source>Date and time</source>
        <translation>Datum und Uhrzeit</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>Packet file</source>
        <translation>Paketdatei</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Outcome</source>
        <translation>Ergebnis</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>Code</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>Reboot</source>
        <translation>Neustart</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Dauer</translation>
    </message>
    <message>
        <source>Average rate</source>
        <translation>Mittlere Rate</translation>
    </message>
    <message>
        <source>SHA-256 of the bytes sent</source>
        <translation>SHA-256 der gesendeten Bytes</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Rescues, newest first</source>
        <translation>Rettungen, die neueste zuerst</translation>
    </message>
    <message>
        <source>&amp;Copy row</source>
        <translation>Zeile &amp;kopieren</translation>
    </message>
    <message>
        <source>&amp;Export…</source>
        <translation>&amp;Exportieren…</translation>
    </message>
    <message>
        <source>C&amp;lear…</source>
        <translation>&amp;Leeren…</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>S&amp;chließen</translation>
    </message>
    <message>
        <source>The history in %1 cannot be read: %2.</source>
        <translation>Der Verlauf in %1 kann nicht gelesen werden: %2.</translation>
    </message>
    <message>
        <source>No rescues recorded yet. The history is kept in %1.</source>
        <translation>Noch keine Rettungen festgehalten. Der Verlauf liegt in %1.</translation>
    </message>
    <message>
        <source>%1, newest first. The history is kept in %2.</source>
        <translation>%1, die neueste zuerst. Der Verlauf liegt in %2.</translation>
    </message>
    <message>
        <source>1 line of the file is not an entry this program can read and was skipped; it is left as it is.</source>
        <translation>1 Zeile der Datei ist kein Eintrag, den dieses Programm lesen kann, und wurde übersprungen; sie bleibt, wie sie ist.</translation>
    </message>
    <message>
        <source>%1 lines of the file are not entries this program can read and were skipped; they are left as they are.</source>
        <translation>%1 Zeilen der Datei sind keine Einträge, die dieses Programm lesen kann, und wurden übersprungen; sie bleiben, wie sie sind.</translation>
    </message>
    <message>
        <source>Recording is off: rescues from now on are not added.</source>
        <translation>Das Festhalten ist aus: Rettungen von nun an werden nicht hinzugefügt.</translation>
    </message>
    <message>
        <source>Export the rescue history</source>
        <translation>Rettungsverlauf exportieren</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>CSV-Dateien (*.csv)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
    <message>
        <source>The history could not be exported to %1:
%2</source>
        <translation>Der Verlauf konnte nicht nach %1 exportiert werden:
%2</translation>
    </message>
    <message>
        <source>%1 exported to %2.</source>
        <translation>%1 nach %2 exportiert.</translation>
    </message>
    <message>
        <source>Clear the rescue history? Its one entry will be deleted; this cannot be undone.</source>
        <translation>Den Rettungsverlauf leeren? Sein einziger Eintrag wird gelöscht; das lässt sich nicht rückgängig machen.</translation>
    </message>
    <message>
        <source>Clear the rescue history? Its %1 entries will be deleted; this cannot be undone.</source>
        <translation>Den Rettungsverlauf leeren? Seine %1 Einträge werden gelöscht; das lässt sich nicht rückgängig machen.</translation>
    </message>
    <message>
        <source>The history could not be cleared:
%1</source>
        <translation>Der Verlauf konnte nicht geleert werden:
%1</translation>
    </message>
</context>
<context>
    <name>Kit</name>
    <message>
        <source>.</source>
        <comment>decimal separator</comment>
        <translation>,</translation>
    </message>
</context>
<context>
    <name>ProbeRange</name>
    <message>
        <source>expected a network like 192.168.1.0/24, a range of the last number like 10.0.0.20-60, or one address like 10.0.0.7</source>
        <translation>erwartet wird ein Netz wie 192.168.1.0/24, ein Bereich der letzten Zahl wie 10.0.0.20-60 oder eine Adresse wie 10.0.0.7</translation>
    </message>
    <message>
        <source>%1 includes 0.0.0.0, which is no host&apos;s address (%2)</source>
        <translation>%1 enthält 0.0.0.0, die Adresse keines Hosts (%2)</translation>
    </message>
    <message>
        <source>%1 covers %2 addresses (expected at most %3 in one search, a /16 or smaller)</source>
        <translation>%1 umfasst %2 Adressen (erwartet werden höchstens %3 in einer Suche, ein /16 oder kleiner)</translation>
    </message>
    <message>
        <source>%1 is not an IPv4 network (%2)</source>
        <translation>%1 ist kein IPv4-Netz (%2)</translation>
    </message>
    <message>
        <source>%1 has the prefix length %2 (expected a number from 0 to 32 after the slash, like 192.168.1.0/24)</source>
        <translation>%1 hat die Präfixlänge %2 (erwartet wird eine Zahl von 0 bis 32 nach dem Schrägstrich, wie 192.168.1.0/24)</translation>
    </message>
    <message>
        <source>%1 is not an IPv4 range (%2)</source>
        <translation>%1 ist kein IPv4-Bereich (%2)</translation>
    </message>
    <message>
        <source>range %1 ends past 255 (expected the range&apos;s end from %2 to 255)</source>
        <translation>der Bereich %1 endet nach 255 (erwartet wird ein Ende des Bereichs von %2 bis 255)</translation>
    </message>
    <message>
        <source>range %1 ends before it starts (expected the range&apos;s end from %2 to 255)</source>
        <translation>der Bereich %1 endet, bevor er beginnt (erwartet wird ein Ende des Bereichs von %2 bis 255)</translation>
    </message>
    <message>
        <source>%1 is not an IPv4 address (%2)</source>
        <translation>%1 ist keine IPv4-Adresse (%2)</translation>
    </message>
    <message>
        <source>nothing to search (%1)</source>
        <translation>nichts zu durchsuchen (%1)</translation>
    </message>
    <message>
        <source>the ranges cover more than %1 addresses together (expected at most %1 in one search)</source>
        <translation>die Bereiche umfassen zusammen mehr als %1 Adressen (erwartet werden höchstens %1 in einer Suche)</translation>
    </message>
</context>
<context>
    <name>RescueSend</name>
    <message>
        <source>the system&apos;s code page, %1, has no character for some of %2</source>
        <translation>die Codepage %1 des Systems kennt einige Zeichen von %2 nicht</translation>
    </message>
    <message>
        <source>a name goes out as 127 bytes at most</source>
        <translation>ein Name wird mit höchstens 127 Bytes gesendet</translation>
    </message>
    <message>
        <source>rescued</source>
        <translation>gerettet</translation>
    </message>
    <message>
        <source>Invalid channel number!</source>
        <translation>Ungültige Kanalnummer!</translation>
    </message>
    <message>
        <source>The packet file is invalid!</source>
        <translation>Die Paketdatei ist ungültig!</translation>
    </message>
    <message>
        <source>Connection closed by the MCU before its verdict.</source>
        <translation>Die MCU hat die Verbindung vor ihrem Urteil geschlossen.</translation>
    </message>
    <message>
        <source>of</source>
        <translation>von</translation>
    </message>
    <message>
        <source>waiting</source>
        <translation>wartet</translation>
    </message>
    <message>
        <source>connecting</source>
        <translation>verbindet</translation>
    </message>
    <message>
        <source>waiting for a channel</source>
        <translation>wartet auf einen Kanal</translation>
    </message>
    <message>
        <source>waiting for the verdict</source>
        <translation>wartet auf das Urteil</translation>
    </message>
    <message>
        <source>ETA</source>
        <translation>noch</translation>
    </message>
    <message>
        <source>[y/N]</source>
        <translation>[j/N]</translation>
    </message>
    <message>
        <source>y</source>
        <comment>the short yes of [y/N]</comment>
        <translation>j</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>ja</translation>
    </message>
    <message>
        <source>retrying</source>
        <translation>neuer Versuch</translation>
    </message>
    <message>
        <source>no channel yet</source>
        <translation>noch kein Kanal</translation>
    </message>
    <message>
        <source>granting</source>
        <translation>Kanal?</translation>
    </message>
    <message>
        <source>verdict?</source>
        <translation>Urteil?</translation>
    </message>
    <message>
        <source>reboot each of the %1 MCUs once it is rescued?</source>
        <translation>jede der %1 MCUs neu starten, sobald sie gerettet ist?</translation>
    </message>
    <message>
        <source>1 address in %1: %2; exit status %3</source>
        <translation>1 Adresse in %1: %2; Exit-Status %3</translation>
    </message>
    <message>
        <source>%1 addresses in %2: %3; exit status %4</source>
        <translation>%1 Adressen in %2: %3; Exit-Status %4</translation>
    </message>
</context>
<context>
    <name>Resources</name>
    <message>
        <source>MCU IP Address:</source>
        <translation>MCU-IP-Adresse:</translation>
    </message>
    <message>
        <source>Filename:</source>
        <translation>Datei:</translation>
    </message>
    <message>
        <source>&amp;Browse</source>
        <translation>&amp;Durchsuchen</translation>
    </message>
    <message>
        <source>&amp;Send</source>
        <translation>&amp;Senden</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>S&amp;chließen</translation>
    </message>
    <message>
        <source>Rescue Client for Zentro</source>
        <translation>Rescue Client für Zentro</translation>
    </message>
    <message>
        <source>Zentro Packet File Transfer for Rescue Mode
Version 1.0</source>
        <translation>Zentro-Paketdateien für den Rettungsmodus
Version 1.0</translation>
    </message>
    <message>
        <source>Restores a Zentro MCU that waits in rescue mode.</source>
        <translation>Stellt eine Zentro-MCU im Rettungsmodus wieder her.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>About Rescue Client for Zentro</source>
        <translation>Über Rescue Client für Zentro</translation>
    </message>
    <message>
        <source>&amp;Find MCUs…</source>
        <translation>MCUs &amp;finden…</translation>
    </message>
    <message>
        <source>&amp;About mendkit...</source>
        <translation>&amp;Über mendkit...</translation>
    </message>
    <message>
        <source>Windows sockets initialization failed.</source>
        <translation>Die Initialisierung der Windows-Sockets ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>&amp;Stop transfer</source>
        <translation>Übertragung &amp;abbrechen</translation>
    </message>
    <message>
        <source>&amp;Copy details</source>
        <translation>Details &amp;kopieren</translation>
    </message>
    <message>
        <source>&amp;History…</source>
        <translation>&amp;Verlauf…</translation>
    </message>
</context>
<context>
    <name>StatusText</name>
    <message>
        <source>System is rescued successfully.</source>
        <translation>Das System wurde erfolgreich gerettet.</translation>
    </message>
    <message>
        <source>Invalid channel number!</source>
        <translation>Ungültige Kanalnummer!</translation>
    </message>
    <message>
        <source>The packet file is invalid!</source>
        <translation>Die Paketdatei ist ungültig!</translation>
    </message>
    <message>
        <source>The MCU answered with result status %1, which this program does not know: the rescue is not confirmed.</source>
        <translation>Die MCU antwortete mit dem Ergebnisstatus %1, den dieses Programm nicht kennt: Die Rettung ist nicht bestätigt.</translation>
    </message>
    <message>
        <source>waiting for the answer about the reboot…</source>
        <translation>die Antwort zum Neustart steht noch aus…</translation>
    </message>
    <message>
        <source>reboot requested.</source>
        <translation>Neustart angefordert.</translation>
    </message>
    <message>
        <source>the reboot request could not be sent: %1</source>
        <translation>die Neustart-Anforderung konnte nicht gesendet werden: %1</translation>
    </message>
    <message>
        <source>no reboot requested.</source>
        <translation>kein Neustart angefordert.</translation>
    </message>
    <message>
        <source>%1 at %2: %3</source>
        <translation>%1 um %2: %3</translation>
    </message>
    <message>
        <source>%1 rescued at %2 with %3 (%4 in %5); %6</source>
        <translation>%1 um %2 mit %3 gerettet (%4 in %5); %6</translation>
    </message>
    <message>
        <source>Could not connect to %1 at %2: %3</source>
        <translation>Keine Verbindung zu %1 um %2: %3</translation>
    </message>
    <message>
        <source>Check the address and that the MCU is in rescue mode.</source>
        <translation>Prüfen Sie die Adresse und ob die MCU im Rettungsmodus ist.</translation>
    </message>
    <message>
        <source>The connection to %1 was lost at %2: %3</source>
        <translation>Die Verbindung zu %1 wurde um %2 unterbrochen: %3</translation>
    </message>
    <message>
        <source>the MCU closed it before its verdict.</source>
        <translation>die MCU hat sie vor ihrem Urteil geschlossen.</translation>
    </message>
    <message>
        <source>Cannot open the file %1 for %2 at %3: %4</source>
        <translation>Die Datei %1 für %2 ließ sich um %3 nicht öffnen: %4</translation>
    </message>
    <message>
        <source>Cannot read the file %1 for %2 at %3: %4</source>
        <translation>Die Datei %1 für %2 ließ sich um %3 nicht lesen: %4</translation>
    </message>
    <message>
        <source>it is shorter than when it was opened.</source>
        <translation>sie ist kürzer als beim Öffnen.</translation>
    </message>
    <message>
        <source>Transfer to %1 stopped by the operator at %2.</source>
        <translation>Übertragung an %1 um %2 vom Bediener gestoppt.</translation>
    </message>
    <message>
        <source>byte</source>
        <translation>Byte</translation>
    </message>
    <message>
        <source>bytes</source>
        <translation>Bytes</translation>
    </message>
    <message>
        <source>%1 of %2 %3</source>
        <translation>%1 von %2 %3</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Bereit</translation>
    </message>
    <message>
        <source>The packet file %1 does not exist.</source>
        <translation>Die Paketdatei %1 existiert nicht.</translation>
    </message>
    <message>
        <source>Connecting to %1…</source>
        <translation>Verbinde mit %1…</translation>
    </message>
    <message>
        <source>Waiting for the MCU to grant a channel…</source>
        <translation>Warte, bis die MCU einen Kanal zuteilt…</translation>
    </message>
    <message>
        <source>Sending: %1 %</source>
        <translation>Senden: %1 %</translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation>noch %1</translation>
    </message>
    <message>
        <source>Sending %1</source>
        <translation>Sende %1</translation>
    </message>
    <message>
        <source>The MCU has taken no data for %1 · %2 % of %3 sent</source>
        <translation>Die MCU nimmt seit %1 keine Daten an · %2 % von %3 gesendet</translation>
    </message>
    <message>
        <source>The MCU has taken no data</source>
        <translation>Die MCU nimmt keine Daten an</translation>
    </message>
    <message>
        <source>Waiting for the MCU&apos;s verdict…</source>
        <translation>Warte auf das Urteil der MCU…</translation>
    </message>
</context>
</TS>
