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
    <message>
        <source>%1 is left out: it is being rescued.</source>
        <translation>%1 wird ausgelassen: diese MCU wird gerade gerettet.</translation>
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
    <message>
        <source>%1 is not allowed here: write each part of the address without leading zeros (10, not 010), since some programs read 010 as 8.</source>
        <translation>%1 ist hier nicht erlaubt: Schreiben Sie jeden Teil der Adresse ohne führende Nullen (10, nicht 010), denn manche Programme lesen 010 als 8.</translation>
    </message>
    <message>
        <source>%1 is not allowed here: the MCU&apos;s rescue port is always %2, and this names port %3.</source>
        <translation>%1 ist hier nicht zulässig: der Rettungsport der MCU ist immer %2, und dies nennt Port %3.</translation>
    </message>
    <message>
        <source>The port is always %1: the address %2 is taken without it.</source>
        <translation>Der Port ist immer %1: die Adresse %2 wird ohne ihn übernommen.</translation>
    </message>
    <message>
        <source>%1 is not allowed here: paste one IPv4 address, four numbers from 0 to 255 joined by dots, like 192.168.1.20.</source>
        <translation>%1 ist hier nicht zulässig: fügen Sie eine IPv4-Adresse ein, vier durch Punkte verbundene Zahlen von 0 bis 255, etwa 192.168.1.20.</translation>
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
        <translation>Verlauf nicht geschrieben (%1)</translation>
    </message>
    <message>
        <source>Please enter the whole MCU IP address: number %1 of its four is empty.</source>
        <translation>Bitte geben Sie die ganze IP-Adresse der MCU ein: Zahl %1 der vier ist leer.</translation>
    </message>
    <message>
        <source>Cannot take the SHA-256 of the packet file %1 to check it against the published checksum (%2): %3
Nothing was sent.</source>
        <translation>Der SHA-256 der Paketdatei %1 kann nicht ermittelt werden, um sie mit der veröffentlichten Prüfsumme (%2) zu vergleichen: %3
Es wurde nichts gesendet.</translation>
    </message>
    <message>
        <source>The checksum file %1 holds no SHA-256 of the packet file %2, or cannot be read.
Nothing was sent.</source>
        <translation>Die Prüfsummendatei %1 enthält keinen SHA-256 der Paketdatei %2 oder ist nicht lesbar.
Es wurde nichts gesendet.</translation>
    </message>
    <message>
        <source>The packet file %1 does not match its published checksum (%2).
SHA-256 of the file: %3
Published SHA-256: %4
Nothing was sent.</source>
        <translation>Die Paketdatei %1 stimmt nicht mit ihrer veröffentlichten Prüfsumme (%2) überein.
SHA-256 der Datei: %3
Veröffentlichter SHA-256: %4
Es wurde nichts gesendet.</translation>
    </message>
    <message>
        <source>Checksum:</source>
        <translation>Prüfsumme:</translation>
    </message>
    <message>
        <source>matches the published checksum (%1)</source>
        <translation>stimmt mit der veröffentlichten Prüfsumme überein (%1)</translation>
    </message>
    <message>
        <source>%1 (%2 bytes taken by the MCU)</source>
        <translation>%1 (%2 Bytes von der MCU übernommen)</translation>
    </message>
    <message>
        <source>pending (the transfer is still running)</source>
        <translation>ausstehend (die Übertragung läuft noch)</translation>
    </message>
    <message>
        <source>%1 (of the part sent: %2 of %3 bytes)</source>
        <translation>%1 (des gesendeten Teils: %2 von %3 Bytes)</translation>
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
    <message>
        <source>The packet file changed while it was being sent.</source>
        <translation>Die Paketdatei wurde geändert, während sie gesendet wurde.</translation>
    </message>
    <message>
        <source>The connection was closed by the peer.</source>
        <translation>Die Gegenstelle hat die Verbindung geschlossen.</translation>
    </message>
</context>
<context>
    <name>CRescueHistoryDlg</name>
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
    <message>
        <source>1 attempt</source>
        <translation>1 Versuch</translation>
    </message>
    <message>
        <source>%1 attempts</source>
        <translation>%1 Versuche</translation>
    </message>
    <message>
        <source>1 entry</source>
        <translation>1 Eintrag</translation>
    </message>
    <message>
        <source>%1 entries</source>
        <translation>%1 Einträge</translation>
    </message>
    <message>
        <source>oldest first</source>
        <translation>älteste zuerst</translation>
    </message>
    <message>
        <source>newest first</source>
        <translation>neueste zuerst</translation>
    </message>
    <message>
        <source>sorted by %1, ascending</source>
        <translation>sortiert nach %1, aufsteigend</translation>
    </message>
    <message>
        <source>sorted by %1, descending</source>
        <translation>sortiert nach %1, absteigend</translation>
    </message>
    <message>
        <source>%1 (%2 rescued), %3. The history is kept in %4.</source>
        <translation>%1 (%2 gerettet), %3. Der Verlauf liegt in %4.</translation>
    </message>
    <message>
        <source>CSV for spreadsheets (semicolons, decimal commas) (*.csv)</source>
        <translation>CSV für Tabellenkalkulationen (Semikolons, Dezimalkommas) (*.csv)</translation>
    </message>
    <message>
        <source>The 1 line of the file that this program cannot read is kept.</source>
        <translation>Die 1 Zeile der Datei, die dieses Programm nicht lesen kann, bleibt erhalten.</translation>
    </message>
    <message>
        <source>The %1 lines of the file that this program cannot read are kept.</source>
        <translation>Die %1 Zeilen der Datei, die dieses Programm nicht lesen kann, bleiben erhalten.</translation>
    </message>
    <message>
        <source>%1 (matches the published checksum, %2)</source>
        <translation>%1 (stimmt mit der veröffentlichten Prüfsumme überein, %2)</translation>
    </message>
    <message>
        <source>none</source>
        <translation>keins</translation>
    </message>
    <message>
        <source>rescued</source>
        <translation>gerettet</translation>
    </message>
    <message>
        <source>invalid-channel</source>
        <translation>ungültiger Kanal</translation>
    </message>
    <message>
        <source>invalid-file</source>
        <translation>ungültige Datei</translation>
    </message>
    <message>
        <source>other-status</source>
        <translation>unbekannter Status</translation>
    </message>
    <message>
        <source>connect-failed</source>
        <translation>keine Verbindung</translation>
    </message>
    <message>
        <source>connection-lost</source>
        <translation>Verbindung verloren</translation>
    </message>
    <message>
        <source>file-open-failed</source>
        <translation>Datei nicht geöffnet</translation>
    </message>
    <message>
        <source>file-read-failed</source>
        <translation>Datei nicht gelesen</translation>
    </message>
    <message>
        <source>ended-by-owner</source>
        <translation>abgebrochen</translation>
    </message>
    <message>
        <source>not-asked</source>
        <translation>nicht gefragt</translation>
    </message>
    <message>
        <source>declined</source>
        <translation>abgelehnt</translation>
    </message>
    <message>
        <source>sent</source>
        <translation>angefordert</translation>
    </message>
    <message>
        <source>send-failed</source>
        <translation>nicht gesendet</translation>
    </message>
    <message>
        <source>image-changed</source>
        <translation>Datei geändert</translation>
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
    <message>
        <source>expected four numbers from 0 to 255, like 192.168.1.20, or a range of the last number, like 192.168.1.20-40</source>
        <translation>erwartet werden vier Zahlen von 0 bis 255 wie 192.168.1.20 oder ein Bereich der letzten Zahl wie 192.168.1.20-40</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a dotted IPv4 address (%2)</source>
        <translation>&apos;%1&apos; ist keine IPv4-Adresse in Punktschreibweise (%2)</translation>
    </message>
    <message>
        <source>&apos;0.0.0.0&apos; is not an MCU&apos;s address (expected the MCU&apos;s own address, like 192.168.1.20)</source>
        <translation>&apos;0.0.0.0&apos; ist nicht die Adresse einer MCU (erwartet wird die Adresse der MCU selbst, wie 192.168.1.20)</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a dotted IPv4 address or range (%2)</source>
        <translation>&apos;%1&apos; ist weder IPv4-Adresse noch Bereich in Punktschreibweise (%2)</translation>
    </message>
    <message>
        <source>range &apos;%1&apos; ends past 255 (expected the range&apos;s end from %2 to 255)</source>
        <translation>der Bereich &apos;%1&apos; endet nach 255 (erwartet wird ein Ende des Bereichs von %2 bis 255)</translation>
    </message>
    <message>
        <source>range &apos;%1&apos; ends before it starts (expected the range&apos;s end from %2 to 255)</source>
        <translation>der Bereich &apos;%1&apos; endet, bevor er beginnt (erwartet wird ein Ende des Bereichs von %2 bis 255)</translation>
    </message>
    <message>
        <source>range &apos;%1&apos; includes 0.0.0.0, which is not an MCU&apos;s address</source>
        <translation>der Bereich &apos;%1&apos; enthält 0.0.0.0, die Adresse keiner MCU</translation>
    </message>
    <message>
        <source>%1 (range %2)</source>
        <translation>%1 (Bereich %2)</translation>
    </message>
    <message>
        <source>%1 line %2: a byte-order mark (U+FEFF) before &apos;%3&apos; (expected it at the start of the file only)</source>
        <translation>%1 Zeile %2: eine Byte-Order-Markierung (U+FEFF) vor &apos;%3&apos; (erwartet wird sie nur am Anfang der Datei)</translation>
    </message>
    <message>
        <source>%1 line %2</source>
        <translation>%1 Zeile %2</translation>
    </message>
    <message>
        <source>cannot read %1</source>
        <translation>%1 kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>standard input</source>
        <translation>Standardeingabe</translation>
    </message>
    <message>
        <source>cannot open the address file &apos;%1&apos; (expected a readable text file, one address per line)</source>
        <translation>die Adressdatei &apos;%1&apos; kann nicht geöffnet werden (erwartet wird eine lesbare Textdatei, eine Adresse pro Zeile)</translation>
    </message>
    <message>
        <source>the address file &apos;%1&apos; is given twice (--addresses %1 twice); each list may be read once</source>
        <translation>die Adressdatei &apos;%1&apos; ist zweimal angegeben (zweimal --addresses %1); jede Liste wird nur einmal gelesen</translation>
    </message>
    <message>
        <source>the address file &apos;%1&apos; is given twice (the same file as &apos;%2&apos;); each list may be read once</source>
        <translation>die Adressdatei &apos;%1&apos; ist zweimal angegeben (dieselbe Datei wie &apos;%2&apos;); jede Liste wird nur einmal gelesen</translation>
    </message>
    <message>
        <source>address %1 is given twice (%2 and %3); two sessions to one MCU would corrupt its rescue</source>
        <translation>die Adresse %1 ist zweimal angegeben (%2 und %3); zwei Sitzungen mit einer MCU würden ihre Rettung verderben</translation>
    </message>
    <message>
        <source>cannot write the JSON record to &apos;%1&apos; (%2; expected a file that can be created or overwritten)</source>
        <translation>das JSON-Protokoll kann nicht nach &apos;%1&apos; geschrieben werden (%2; erwartet wird eine Datei, die angelegt oder überschrieben werden kann)</translation>
    </message>
    <message>
        <source>cannot write the JSON record to &apos;%1&apos; (%2); the run goes on</source>
        <translation>das JSON-Protokoll kann nicht nach &apos;%1&apos; geschrieben werden (%2); der Lauf geht weiter</translation>
    </message>
    <message>
        <source>%1 transfers at once need %2 open files, but the system allows %3 (the hard limit of open files, ulimit -Hn)</source>
        <translation>%1 Übertragungen zugleich brauchen %2 offene Dateien, das System erlaubt aber %3 (die harte Grenze offener Dateien, ulimit -Hn)</translation>
    </message>
    <message>
        <source>; run at most %1 at once with --parallel %1</source>
        <translation>; höchstens %1 zugleich mit --parallel %1</translation>
    </message>
    <message>
        <source>warning: %1 (%2)</source>
        <translation>Warnung: %1 (%2)</translation>
    </message>
    <message>
        <source>the earlier record &apos;%1&apos; has no image hash (no start event with a sha256); expected the record of a run that names its image, so that the same image is resumed</source>
        <translation>das frühere Protokoll &apos;%1&apos; hat keinen Hash des Abbilds (kein start-Ereignis mit sha256); erwartet wird das Protokoll eines Laufs, der sein Abbild nennt, damit dasselbe Abbild fortgesetzt wird</translation>
    </message>
    <message>
        <source>the packet file %1 (sha256 %2) is not the image of the earlier run in &apos;%3&apos; (sha256 %4); expected the same image to resume</source>
        <translation>die Paketdatei %1 (sha256 %2) ist nicht das Abbild des früheren Laufs in &apos;%3&apos; (sha256 %4); zum Fortsetzen wird dasselbe Abbild erwartet</translation>
    </message>
    <message>
        <source>all %1 addresses were rescued in the earlier run (&apos;%2&apos;); nothing is left to send</source>
        <translation>alle %1 Adressen wurden im früheren Lauf gerettet (&apos;%2&apos;); nichts mehr zu senden</translation>
    </message>
    <message>
        <source>resuming &apos;%1&apos;: %2 of %3 addresses left, the others rescued</source>
        <translation>setze &apos;%1&apos; fort: %2 von %3 Adressen übrig, die anderen gerettet</translation>
    </message>
    <message>
        <source>dry run: %1 address, at most %2 at once (%3 of the %4 open files allowed); %5: %6 bytes, sha256 %7; nothing was contacted</source>
        <translation>Probelauf: %1 Adresse, höchstens %2 zugleich (%3 der %4 erlaubten offenen Dateien); %5: %6 Bytes, sha256 %7; nichts wurde kontaktiert</translation>
    </message>
    <message>
        <source>dry run: %1 addresses, at most %2 at once (%3 of the %4 open files allowed); %5: %6 bytes, sha256 %7; nothing was contacted</source>
        <translation>Probelauf: %1 Adressen, höchstens %2 zugleich (%3 der %4 erlaubten offenen Dateien); %5: %6 Bytes, sha256 %7; nichts wurde kontaktiert</translation>
    </message>
    <message>
        <source>%1 transfer did not stop within %2 s (stuck reading the file?); ending without it</source>
        <translation>%1 Übertragung hielt nicht binnen %2 s an (hängt beim Lesen der Datei?); Ende ohne sie</translation>
    </message>
    <message>
        <source>%1 transfers did not stop within %2 s (stuck reading the file?); ending without them</source>
        <translation>%1 Übertragungen hielten nicht binnen %2 s an (hängen beim Lesen der Datei?); Ende ohne sie</translation>
    </message>
    <message>
        <source>interrupted (standard output closed)</source>
        <translation>unterbrochen (Standardausgabe geschlossen)</translation>
    </message>
    <message>
        <source>interrupted (hung up)</source>
        <translation>unterbrochen (aufgelegt)</translation>
    </message>
    <message>
        <source>interrupted</source>
        <translation>unterbrochen</translation>
    </message>
    <message>
        <source>Stopped by the deadline of %1 s.</source>
        <translation>Angehalten: die Frist von %1 s ist um.</translation>
    </message>
    <message>
        <source>cannot read the earlier run&apos;s record &apos;%1&apos; (%2; expected the file of an earlier run&apos;s --json-file)</source>
        <translation>das Protokoll des früheren Laufs &apos;%1&apos; kann nicht gelesen werden (%2; erwartet wird die Datei von --json-file eines früheren Laufs)</translation>
    </message>
    <message>
        <source>&apos;%1&apos; line %2 is not an event of rescue-send&apos;s JSON record (expected one JSON object with an &quot;event&quot; per line, got &apos;%3&apos;)</source>
        <translation>&apos;%1&apos; Zeile %2 ist kein Ereignis des JSON-Protokolls von rescue-send (erwartet wird ein JSON-Objekt mit &quot;event&quot; pro Zeile, gekommen ist &apos;%3&apos;)</translation>
    </message>
    <message>
        <source>&apos;%1&apos; holds runs of two images (sha256 %2 and %3); expected the record of one run</source>
        <translation>&apos;%1&apos; enthält Läufe zweier Abbilder (sha256 %2 und %3); erwartet wird das Protokoll eines Laufs</translation>
    </message>
    <message>
        <source>Cannot open the file %1 (%2)</source>
        <translation>Die Datei %1 kann nicht geöffnet werden (%2)</translation>
    </message>
    <message>
        <source>Cannot open the file %1 (%2): %3</source>
        <translation>Die Datei %1 kann nicht geöffnet werden (%2): %3</translation>
    </message>
    <message>
        <source>The file %1 changed during the run (image-changed); no end message was sent.</source>
        <translation>Die Datei %1 hat sich während des Laufs geändert (image-changed); keine Endnachricht gesendet.</translation>
    </message>
    <message>
        <source>held by a process (pid %1)</source>
        <translation>gehalten von einem Prozess (PID %1)</translation>
    </message>
    <message>
        <source>held by %1 (pid %2)</source>
        <translation>gehalten von %1 (PID %2)</translation>
    </message>
    <message>
        <source>%1 is in use; waiting up to %2 s for it</source>
        <translation>%1 ist in Gebrauch; warte bis zu %2 s darauf</translation>
    </message>
    <message>
        <source>%1 is in use, %2; waiting up to %3 s for it</source>
        <translation>%1 ist in Gebrauch, %2; warte bis zu %3 s darauf</translation>
    </message>
    <message>
        <source>The file %1 is empty; an MCU would take 0 bytes as a complete image (--allow-empty sends it)</source>
        <translation>Die Datei %1 ist leer; eine MCU nähme 0 Bytes als vollständiges Abbild (--allow-empty sendet sie)</translation>
    </message>
    <message>
        <source>Cannot take the SHA-256 of the file %1: the system&apos;s hash failed</source>
        <translation>Der SHA-256 der Datei %1 lässt sich nicht bilden: der Hash des Systems schlug fehl</translation>
    </message>
    <message>
        <source>Cannot read the file %1: %2</source>
        <translation>Die Datei %1 kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>searching %1 address for a listener on port %2 (%3 at once, %4 s each)</source>
        <translation>durchsuche %1 Adresse nach einem Dienst auf Port %2 (%3 zugleich, je %4 s)</translation>
    </message>
    <message>
        <source>searching %1 addresses for a listener on port %2 (%3 at once, %4 s each)</source>
        <translation>durchsuche %1 Adressen nach einem Dienst auf Port %2 (%3 zugleich, je %4 s)</translation>
    </message>
    <message>
        <source>%1 of %2 address answered on port %3; %4 refused or unreachable, %5 silent for %6 s</source>
        <translation>%1 von %2 Adresse antwortete auf Port %3; %4 abgewiesen oder unerreichbar, %5 still für %6 s</translation>
    </message>
    <message>
        <source>%1 of %2 addresses answered on port %3; %4 refused or unreachable, %5 silent for %6 s</source>
        <translation>%1 von %2 Adressen antworteten auf Port %3; %4 abgewiesen oder unerreichbar, %5 still für %6 s</translation>
    </message>
    <message>
        <source>; interrupted with %1 not searched</source>
        <translation>; unterbrochen, %1 nicht durchsucht</translation>
    </message>
    <message>
        <source> (an answer means something listens there, not that it is an MCU)</source>
        <translation> (eine Antwort heißt, dass dort etwas lauscht, nicht, dass es eine MCU ist)</translation>
    </message>
    <message>
        <source>not started: %1</source>
        <translation>nicht begonnen: %1</translation>
    </message>
    <message>
        <source>not started before the deadline of %1 s</source>
        <translation>vor der Frist von %1 s nicht begonnen</translation>
    </message>
    <message>
        <source>The MCU answered with result status %1.</source>
        <translation>Die MCU antwortete mit dem Ergebnisstatus %1.</translation>
    </message>
    <message>
        <source>Connection closed by the MCU before its verdict. (%1)</source>
        <translation>Die MCU hat die Verbindung vor ihrem Urteil geschlossen. (%1)</translation>
    </message>
    <message>
        <source>Cannot open the file %1</source>
        <translation>Die Datei %1 kann nicht geöffnet werden</translation>
    </message>
    <message>
        <source>Cannot read the file %1: The file is shorter than when it was opened.</source>
        <translation>Die Datei %1 kann nicht gelesen werden: Die Datei ist kürzer als beim Öffnen.</translation>
    </message>
    <message>
        <source>Timed out after %1 s waiting for the connection.</source>
        <translation>Zeitüberschreitung nach %1 s beim Warten auf die Verbindung.</translation>
    </message>
    <message>
        <source>Timed out after %1 s waiting for a channel grant.</source>
        <translation>Zeitüberschreitung nach %1 s beim Warten auf einen Kanal.</translation>
    </message>
    <message>
        <source>The MCU accepted no data for %1 s.</source>
        <translation>Die MCU nahm %1 s lang keine Daten an.</translation>
    </message>
    <message>
        <source>Timed out after %1 s waiting for the MCU&apos;s verdict.</source>
        <translation>Zeitüberschreitung nach %1 s beim Warten auf das Urteil der MCU.</translation>
    </message>
    <message>
        <source>invalid value &apos;%1&apos; for %2 (expected %3)</source>
        <translation>ungültiger Wert &apos;%1&apos; für %2 (erwartet: %3)</translation>
    </message>
    <message>
        <source>--reboot and --no-reboot cannot be given together</source>
        <translation>--reboot und --no-reboot gehen nicht zusammen</translation>
    </message>
    <message>
        <source>seconds, like 30 or 0.5; 0 does not wait</source>
        <translation>Sekunden, wie 30 oder 0.5; 0 wartet nicht</translation>
    </message>
    <message>
        <source>a port number from 1 to 65535</source>
        <translation>eine Portnummer von 1 bis 65535</translation>
    </message>
    <message>
        <source>seconds, like 10 or 0.5</source>
        <translation>Sekunden, wie 10 oder 0.5</translation>
    </message>
    <message>
        <source>seconds, like 30 or 0.5</source>
        <translation>Sekunden, wie 30 oder 0.5</translation>
    </message>
    <message>
        <source>seconds, like 600 or 0.5; 0 waits for ever</source>
        <translation>Sekunden, wie 600 oder 0.5; 0 wartet unbegrenzt</translation>
    </message>
    <message>
        <source>seconds for the whole run, like 3600 or 0.5; 0 for none</source>
        <translation>Sekunden für den ganzen Lauf, wie 3600 oder 0.5; 0 für keine</translation>
    </message>
    <message>
        <source>a path for the JSON record</source>
        <translation>ein Pfad für das JSON-Protokoll</translation>
    </message>
    <message>
        <source>a number of retries from 0 to 100</source>
        <translation>eine Zahl von Wiederholungen von 0 bis 100</translation>
    </message>
    <message>
        <source>seconds, like 1 or 0.5</source>
        <translation>Sekunden, wie 1 oder 0.5</translation>
    </message>
    <message>
        <source>the JSON record of an earlier run (--json-file)</source>
        <translation>das JSON-Protokoll eines früheren Laufs (--json-file)</translation>
    </message>
    <message>
        <source>a number of transfers from 1 to 1000000</source>
        <translation>eine Zahl von Übertragungen von 1 bis 1000000</translation>
    </message>
    <message>
        <source>a file of addresses, one per line, or - for standard input</source>
        <translation>eine Datei mit Adressen, eine pro Zeile, oder - für die Standardeingabe</translation>
    </message>
    <message>
        <source>option &apos;%1&apos; cannot be used with --scan (a scan sends nothing; expected only --port, --connect-timeout, --parallel, --json, --json-file or --quiet)</source>
        <translation>die Option &apos;%1&apos; geht nicht mit --scan (ein Scan sendet nichts; erwartet werden nur --port, --connect-timeout, --parallel, --json, --json-file oder --quiet)</translation>
    </message>
    <message>
        <source>missing RANGE after --scan (expected: rescue-send --scan [options] RANGE..., like 192.168.1.0/24)</source>
        <translation>RANGE fehlt nach --scan (erwartet: rescue-send --scan [options] RANGE..., wie 192.168.1.0/24)</translation>
    </message>
    <message>
        <source>invalid value &apos;%1&apos; for --connect-timeout with --scan (expected seconds above 0, like 0.3)</source>
        <translation>ungültiger Wert &apos;%1&apos; für --connect-timeout mit --scan (erwartet werden Sekunden über 0, wie 0.3)</translation>
    </message>
    <message>
        <source>unknown option &apos;%1&apos;</source>
        <translation>unbekannte Option &apos;%1&apos;</translation>
    </message>
    <message>
        <source>option &apos;%1&apos; needs a value (%2)</source>
        <translation>die Option &apos;%1&apos; braucht einen Wert (%2)</translation>
    </message>
    <message>
        <source>--json-file &apos;%1&apos; is the record --resume-from reads; expected another file for this run&apos;s record</source>
        <translation>--json-file &apos;%1&apos; ist das Protokoll, das --resume-from liest; erwartet wird eine andere Datei für das Protokoll dieses Laufs</translation>
    </message>
    <message>
        <source>missing FILE and ADDRESS (expected: rescue-send [options] FILE ADDRESS...)</source>
        <translation>FILE und ADDRESS fehlen (erwartet: rescue-send [options] FILE ADDRESS...)</translation>
    </message>
    <message>
        <source>missing ADDRESS after FILE &apos;%1&apos;</source>
        <translation>ADDRESS fehlt nach FILE &apos;%1&apos;</translation>
    </message>
    <message>
        <source>argument %1</source>
        <translation>Argument %1</translation>
    </message>
    <message>
        <source>no ADDRESS in the address files (expected one address or range per line)</source>
        <translation>keine ADDRESS in den Adressdateien (erwartet wird eine Adresse oder ein Bereich pro Zeile)</translation>
    </message>
    <message>
        <source>Try &apos;rescue-send --help&apos;.</source>
        <translation>Mehr mit &apos;rescue-send --help&apos;.</translation>
    </message>
    <message>
        <source>retrying in %1 (%2)</source>
        <translation>neuer Versuch in %1 (%2)</translation>
    </message>
    <message>
        <source>%1; retrying in %2</source>
        <translation>%1; neuer Versuch in %2</translation>
    </message>
    <message>
        <source>rescued %1  failed %2  running %3  waiting %4</source>
        <translation>gerettet %1  gescheitert %2  läuft %3  wartet %4</translation>
    </message>
    <message>
        <source>ok %1 fail %2 run %3 wait %4</source>
        <translation>ok %1 Fehler %2 läuft %3 wartet %4</translation>
    </message>
    <message>
        <source>ok %1 fail %2</source>
        <translation>ok %1 Fehler %2</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 von %2</translation>
    </message>
    <message>
        <source>%1/s  %2 left</source>
        <translation>%1/s  noch %2</translation>
    </message>
    <message>
        <source>... and %1 more running</source>
        <translation>... und %1 weitere laufen</translation>
    </message>
    <message>
        <source>deadline</source>
        <translation>Frist um</translation>
    </message>
    <message>
        <source>cannot write the JSON record to &apos;%1&apos;: it is a FIFO that nothing reads (expected a reader on its other end, or a file)</source>
        <translation>das JSON-Protokoll kann nicht nach &apos;%1&apos; geschrieben werden: es ist ein FIFO, den niemand liest (erwartet wird ein Leser an seinem anderen Ende, oder eine Datei)</translation>
    </message>
    <message>
        <source>the JSON record &apos;%1&apos; is being written by another run (it holds the file locked); expected a record of this run&apos;s own (--wait-lock waits for it)</source>
        <translation>das JSON-Protokoll &apos;%1&apos; wird von einem anderen Lauf geschrieben (er hält die Datei gesperrt); erwartet wird ein eigenes Protokoll dieses Laufs (--wait-lock wartet darauf)</translation>
    </message>
    <message>
        <source>cannot lock the JSON record &apos;%1&apos; (%2)</source>
        <translation>das JSON-Protokoll &apos;%1&apos; kann nicht gesperrt werden (%2)</translation>
    </message>
    <message>
        <source>the JSON record &apos;%1&apos; is incomplete: it stops after line %2 (%3)</source>
        <translation>das JSON-Protokoll &apos;%1&apos; ist unvollständig: es endet nach Zeile %2 (%3)</translation>
    </message>
    <message>
        <source>the earlier records &apos;%1&apos; (sha256 %2) and &apos;%3&apos; (sha256 %4) name two images; expected records of the same image</source>
        <translation>die früheren Protokolle &apos;%1&apos; (sha256 %2) und &apos;%3&apos; (sha256 %4) nennen zwei Abbilder; erwartet werden Protokolle desselben Abbilds</translation>
    </message>
    <message>
        <source>--json-file &apos;%1&apos; is the same file as %2 &apos;%3&apos;, which the record would overwrite; expected another file for this run&apos;s record</source>
        <translation>--json-file &apos;%1&apos; ist dieselbe Datei wie %2 &apos;%3&apos;, die das Protokoll überschreiben würde; erwartet wird eine andere Datei für das Protokoll dieses Laufs</translation>
    </message>
    <message>
        <source>the packet file</source>
        <translation>die Paketdatei</translation>
    </message>
    <message>
        <source>the address list</source>
        <translation>die Adressliste</translation>
    </message>
    <message>
        <source>standard output closed after every address had ended</source>
        <translation>die Standardausgabe wurde geschlossen, nachdem jede Adresse geendet hatte</translation>
    </message>
    <message>
        <source>the signal came after every address had ended</source>
        <translation>das Signal kam, nachdem jede Adresse geendet hatte</translation>
    </message>
    <message>
        <source>the JSON record &apos;%1&apos; is being written by another run; waiting up to %2 s for it</source>
        <translation>das JSON-Protokoll &apos;%1&apos; wird von einem anderen Lauf geschrieben; es wird bis zu %2 s darauf gewartet</translation>
    </message>
    <message>
        <source>the system opens &apos;%1&apos; as &apos;%2&apos;</source>
        <translation>das System öffnet &apos;%1&apos; als &apos;%2&apos;</translation>
    </message>
    <message>
        <source>The checksum file %1 does not exist; nothing was sent (checksum-mismatch)</source>
        <translation>Die Prüfsummendatei %1 existiert nicht; nichts wurde gesendet (checksum-mismatch)</translation>
    </message>
    <message>
        <source>The checksum file %1 cannot be read or is over 1 MiB; nothing was sent (checksum-mismatch)</source>
        <translation>Die Prüfsummendatei %1 ist nicht lesbar oder größer als 1 MiB; nichts wurde gesendet (checksum-mismatch)</translation>
    </message>
    <message>
        <source>The checksum file %1 holds no SHA-256 of %2; nothing was sent (checksum-mismatch)</source>
        <translation>Die Prüfsummendatei %1 enthält keinen SHA-256 von %2; nichts wurde gesendet (checksum-mismatch)</translation>
    </message>
    <message>
        <source>The file %1 has the SHA-256 %2, but %3 expects %4; nothing was sent (checksum-mismatch)</source>
        <translation>Die Datei %1 hat den SHA-256 %2, aber %3 erwartet %4; nichts wurde gesendet (checksum-mismatch)</translation>
    </message>
    <message>
        <source>%1 matches the SHA-256 expected by %2</source>
        <translation>%1 stimmt mit dem von %2 erwarteten SHA-256 überein</translation>
    </message>
    <message>
        <source>a SHA-256 of 64 hexadecimal digits, or @FILE for a file that holds one</source>
        <translation>ein SHA-256 aus 64 Hexadezimalziffern, oder @DATEI für eine Datei, die ihn enthält</translation>
    </message>
    <message>
        <source>MCU taking the last %1</source>
        <translation>MCU übernimmt die letzten %1</translation>
    </message>
    <message>
        <source>taking</source>
        <translation>übernimmt</translation>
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
    <message>
        <source>Copy the file&apos;s SHA-&amp;256</source>
        <translation>SHA-&amp;256 der Datei kopieren</translation>
    </message>
    <message>
        <source>&amp;Find…</source>
        <translation>&amp;Finden…</translation>
    </message>
    <message>
        <source>&amp;More</source>
        <translation>&amp;Mehr</translation>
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
    <message>
        <source>Waiting for %1 to be let go, to check it against the published checksum (%2)…</source>
        <translation>Warte auf die Freigabe von %1, um sie mit der veröffentlichten Prüfsumme (%2) zu vergleichen…</translation>
    </message>
    <message>
        <source>Checking %1 against the published checksum (%2): %3 %</source>
        <translation>Vergleiche %1 mit der veröffentlichten Prüfsumme (%2): %3 %</translation>
    </message>
    <message>
        <source>Checking %1 against the published checksum (%2)</source>
        <translation>Vergleiche %1 mit der veröffentlichten Prüfsumme (%2)</translation>
    </message>
    <message>
        <source>matches the published checksum (%1)</source>
        <translation>stimmt mit der veröffentlichten Prüfsumme überein (%1)</translation>
    </message>
    <message>
        <source>does not match the published checksum (%1)</source>
        <translation>stimmt nicht mit der veröffentlichten Prüfsumme überein (%1)</translation>
    </message>
    <message>
        <source>taking its SHA-256</source>
        <translation>SHA-256 wird ermittelt</translation>
    </message>
    <message>
        <source>SHA-256: waiting for the file to be let go</source>
        <translation>SHA-256: warte auf die Freigabe der Datei</translation>
    </message>
    <message>
        <source>SHA-256: %1 %</source>
        <translation>SHA-256: %1 %</translation>
    </message>
    <message>
        <source>Sending: %1 % taken by the MCU</source>
        <translation>Senden: %1 % von der MCU übernommen</translation>
    </message>
    <message>
        <source>The MCU has taken no data for %1 · %2 % of %3 taken</source>
        <translation>Die MCU nimmt seit %1 keine Daten an · %2 % von %3 übernommen</translation>
    </message>
    <message>
        <source>The MCU is taking the last %1…</source>
        <translation>Die MCU übernimmt die letzten %1…</translation>
    </message>
    <message>
        <source>The MCU is taking the last of the file</source>
        <translation>Die MCU übernimmt den Rest der Datei</translation>
    </message>
    <message>
        <source>The packet file %1 changed while it was being sent to %2; at %3 the transfer ended without its end message.</source>
        <translation>Die Paketdatei %1 wurde geändert, während sie an %2 gesendet wurde; um %3 endete die Übertragung ohne ihre Endnachricht.</translation>
    </message>
    <message>
        <source>Type the MCU&apos;s address or use Find…, choose the packet file, press Send.</source>
        <translation>Geben Sie die Adresse der MCU ein oder nutzen Sie Finden…, wählen Sie die Paketdatei, drücken Sie Senden.</translation>
    </message>
    <message>
        <source>No answer yet: check the cable and that the MCU is in rescue mode.</source>
        <translation>Noch keine Antwort: Prüfen Sie das Kabel und ob die MCU im Rettungsmodus ist.</translation>
    </message>
    <message>
        <source>The MCU may not be in rescue mode; Stop transfer ends the wait.</source>
        <translation>Ist die MCU im Rettungsmodus? Übertragung abbrechen beendet das Warten.</translation>
    </message>
    <message>
        <source>It may be writing its flash: wait, or Stop transfer ends it.</source>
        <translation>Sie schreibt vielleicht ihren Flash: Warten Sie, oder Übertragung abbrechen beendet es.</translation>
    </message>
    <message>
        <source>An MCU writing its flash may take minutes; Stop transfer ends the wait.</source>
        <translation>Eine MCU, die ihren Flash schreibt, kann Minuten brauchen; Übertragung abbrechen beendet das Warten.</translation>
    </message>
</context>
</TS>
