<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Cli</name>
    <message>
        <source>the write of %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the read-back of %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: wrote %2, read back %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the read of %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: expected %2, the module has %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not restarted: the module would come back at settings no PC line runs at (1.5 stop bits or 43000 bit/s); set them first</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the restart</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>after the restart the module does not answer at %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>restarted; the module answers at %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2 -&gt; %3 (at restart)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2 -&gt; %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>nothing to do: the module has every setting of the profile</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>dry run: %n setting(s) would change; nothing was written</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n setting(s) written and read back</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>every setting of the profile verified after the restart</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>listen this many seconds (0: until Ctrl-C)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--duration: &apos;%1&apos; is not accepted (accepted: 0 or more seconds)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>listening on %1 at %2; nothing is sent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 went away</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n frame(s)</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n byte(s) that made no frame</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n byte(s) that make no frame</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>listen without sending; print each frame on the line, time-stamped and decoded (auto-send, another master)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the system reports no serial ports</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>list the ports: number, device, what the system says of it, and whether it can be opened now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>profile to write (JSON); stdout without it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2 left out of the profile</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>profile of module ID %1 written to %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>profile to apply (JSON)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>show what would change and write nothing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>save every setting and the identity (ID, temperature) to a profile</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>put a profile on the module: only what differs, each verified; restart and verify again when a line setting changed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>request bytes in hex without the CRC, e.g. 01 03 00 00 00 01</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>raw: &apos;%1&apos; is no hex byte (two hex digits each)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>raw: a request has 2..%1 bytes (station, function, data)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the request</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>send bytes with the CRC appended; print the reply in hex and decoded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>parameter names (see below), or all</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>read parameters: name, value with unit, raw register (read all: every one)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>restarted; the module now runs at settings no PC line runs at (1.5 stop bits or 43000 bit/s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>restarted, but the module does not answer at %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>restarted: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>wait for the module to power up (switch it off and on when told) and send the reset at once</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>how long --wait waits, in seconds (30)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--wait-time: &apos;%1&apos; is not accepted (accepted: 1..3600)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the reset was confirmed, but the module does not answer at %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>reset: the module answers at 9600 8N1, station 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the module takes the reset only within 2 s after power-up: run tm60e-cli reset-comm --wait and power-cycle it when told</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the reset of the line settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>power-cycle the module now (switch it off and on again)</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>  waiting for the module: %n s left </source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>the wait for the module</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the module did not appear at %1 or %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>restart the module; it comes back at its stored line settings, where it is checked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>reset baud rate, parity, stop bits and address to 9600 8N1, station 1 (taken within 2 s after power-up; see --wait)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>settings to write, e.g. offset=1.5 sensor=K</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>restart the module afterwards and verify it at its new settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos;: expected PARAM=VALUE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is given twice</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 = %2 (written and read back)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: take effect when the module restarts (tm60e-cli restart, or set --restart)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>write parameters, each checked first and read back (line settings at restart)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>parameters to poll (temperature)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>seconds between polls (1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>stop after N polls (0: until Ctrl-C)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a header and one row per poll, for spreadsheets</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--interval: &apos;%1&apos; is not accepted (accepted: 0.05..86400 s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--count: &apos;%1&apos; is not accepted (accepted: 0 or more)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--csv and --json: choose one</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>exception</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no reply</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n poll(s), </source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n missed</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>min %1 mean %2 max %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MISSED (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>poll parameters and print a time-stamped line (or CSV row) per poll; Ctrl-C ends with a summary</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit codes:
  0  done
  1  usage, or a value refused before sending (nothing was sent)
  2  the port cannot be opened (the reason is in the message)
  3  no valid reply
  4  the module answered with an exception
  5  the value read back differs from the one written</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection options</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>COMn or n (the window&apos;s port numbers), or a device path; without it, the one port that can be opened</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the module&apos;s baud rate (9600)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>none, odd or even (none)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>stop bits, 1 or 2 (1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>station address 0..255 (1); 0 reaches the one module on the line</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>response timeout in ms (default: from the line&apos;s rate)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>repeats of a request that got no valid reply (1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>every frame in hex on stderr, with a millisecond time stamp</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>machine-readable output on stdout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--baud: &apos;%1&apos; is not a rate of the module (accepted: %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--parity: &apos;%1&apos; is not accepted (accepted: none odd even)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--stop: a PC cannot send 1.5 stop bits (accepted: 1 2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--stop: &apos;%1&apos; is not accepted (accepted: 1 2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--address: &apos;%1&apos; is not accepted (accepted: 0..255)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--timeout: &apos;%1&apos; is not accepted (accepted: 1..600000 ms)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--retries: &apos;%1&apos; is not accepted (accepted: 0..100)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no port given (-p) and none can be opened:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no port given (-p) and %1 can be opened; name one:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>  (the system reports no serial ports)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>using COM%1 (%2), the one port that can be opened</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>port %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot open %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot switch %1 to %2: %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no valid reply to %1 from %2 on %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source> (%n byte(s) that make no valid frame: check the line settings)</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>the module refused %1: exception %2 (%3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 went away during %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot write %1 to %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the module echoed %1 for %2, not %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>free</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>busy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>busy (held by %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>permission denied (join the dialout group: sudo usermod -aG dialout $USER, then log in again)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>missing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not a terminal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>network</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>illegal function</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>illegal data address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>illegal data value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>server device failure</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>acknowledge</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>server device busy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown exception</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>station %1 at %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>restart (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>reset of the line settings (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>too short for a frame</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>station %1: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>exception %1 (%2) to function %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>read %1, %2 register(s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unasked reply (auto-send): temperature = %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>reply: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>echo of write %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>write %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>function %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reads and sets the parameters of a TM60-E temperature transmitter, backs its settings up to a profile and restores them, logs readings and listens to the line.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Usage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OPTIONS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>COMMAND</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Arguments</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>REQUIRED</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>show this help and exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Commands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection options (-p, -b, --parity, --stop, -a, --timeout, --retries, -v, --json) go before or after the command; see tm60e-cli --help.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown command &apos;%1&apos; (commands: %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a command is required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (see tm60e-cli --help)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a command is required (see tm60e-cli --help)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown parameter &apos;%1&apos; (known: %2, all)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the read of sensor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>sensor error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>open sensor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cold junction</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(sensor type unknown)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: read only, cannot be set</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: &apos;%2&apos; is not a number (accepted: %3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: &apos;%2&apos; is out of range (accepted: %3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: &apos;%2&apos; has more than one decimal (accepted: %3 in steps of 0.1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: &apos;%2&apos; is not accepted (accepted: %3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Parameters:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>read only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Line settings (address, baud, parity, stop-bits) take effect when the module restarts.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not valid JSON (%1 at byte %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not a profile: the JSON is no object</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown key &apos;%1&apos; (known: format version identity settings)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not a profile: format is not &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>profile version %1 is not known (this program reads version %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;identity&apos; is no object</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the profile has no &apos;settings&apos; object</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown parameter &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: the value is no number, string or true/false</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: too large for a profile</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
