<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Cli</name>
    <message>
        <source>the write of %1</source>
        <translation>写入 %1</translation>
    </message>
    <message>
        <source>the read-back of %1</source>
        <translation>回读 %1</translation>
    </message>
    <message>
        <source>%1: wrote %2, read back %3</source>
        <translation>%1：写入 %2，回读为 %3</translation>
    </message>
    <message>
        <source>the read of %1</source>
        <translation>读取 %1</translation>
    </message>
    <message>
        <source>%1: expected %2, the module has %3</source>
        <translation>%1：应为 %2，模块中为 %3</translation>
    </message>
    <message>
        <source>not restarted: the module would come back at settings no PC line runs at (1.5 stop bits or 43000 bit/s); set them first</source>
        <translation>未重启：模块重启后的通信参数（1.5 停止位或 43000 bit/s）电脑无法使用；请先修改</translation>
    </message>
    <message>
        <source>the restart</source>
        <translation>重启</translation>
    </message>
    <message>
        <source>after the restart the module does not answer at %1</source>
        <translation>重启后模块在 %1 无应答</translation>
    </message>
    <message>
        <source>restarted; the module answers at %1</source>
        <translation>已重启；模块在 %1 应答</translation>
    </message>
    <message>
        <source>%1: %2 -&gt; %3 (at restart)</source>
        <translation>%1：%2 -&gt; %3（重启后生效）</translation>
    </message>
    <message>
        <source>%1: %2 -&gt; %3</source>
        <translation>%1：%2 -&gt; %3</translation>
    </message>
    <message>
        <source>nothing to do: the module has every setting of the profile</source>
        <translation>无需修改：模块的设置与配置文件一致</translation>
    </message>
    <message numerus="yes">
        <source>dry run: %n setting(s) would change; nothing was written</source>
        <translation>
            <numerusform>试运行：将修改 %n 项设置；未写入任何内容</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n setting(s) written and read back</source>
        <translation>
            <numerusform>已写入并回读 %n 项设置</numerusform>
        </translation>
    </message>
    <message>
        <source>every setting of the profile verified after the restart</source>
        <translation>重启后已核对配置文件的全部设置</translation>
    </message>
    <message>
        <source>listen this many seconds (0: until Ctrl-C)</source>
        <translation>监听的秒数（0：直到 Ctrl-C）</translation>
    </message>
    <message>
        <source>--duration: &apos;%1&apos; is not accepted (accepted: 0 or more seconds)</source>
        <translation>--duration：不接受“%1”（可用：0 或更多秒）</translation>
    </message>
    <message>
        <source>listening on %1 at %2; nothing is sent</source>
        <translation>正在 %1 上以 %2 监听；不发送任何数据</translation>
    </message>
    <message>
        <source>%1 went away</source>
        <translation>%1 已断开</translation>
    </message>
    <message numerus="yes">
        <source>%n frame(s)</source>
        <translation>
            <numerusform>%n 帧</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n byte(s) that made no frame</source>
        <translation>
            <numerusform>%n 字节不成帧</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n byte(s) that make no frame</source>
        <translation>
            <numerusform>%n 字节不成帧</numerusform>
        </translation>
    </message>
    <message>
        <source>listen without sending; print each frame on the line, time-stamped and decoded (auto-send, another master)</source>
        <translation>只听不发；显示线路上的每一帧，带时间戳并解码（自动发送、其他主站）</translation>
    </message>
    <message>
        <source>the system reports no serial ports</source>
        <translation>系统未报告任何串口</translation>
    </message>
    <message>
        <source>list the ports: number, device, what the system says of it, and whether it can be opened now</source>
        <translation>列出串口：编号、设备、系统信息，以及当前能否打开</translation>
    </message>
    <message>
        <source>profile to write (JSON); stdout without it</source>
        <translation>要写入的配置文件（JSON）；省略时输出到标准输出</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>%1: %2 left out of the profile</source>
        <translation>%1：%2，未写入配置文件</translation>
    </message>
    <message>
        <source>profile of module ID %1 written to %2</source>
        <translation>ID 为 %1 的模块的配置已写入 %2</translation>
    </message>
    <message>
        <source>profile to apply (JSON)</source>
        <translation>要应用的配置文件（JSON）</translation>
    </message>
    <message>
        <source>show what would change and write nothing</source>
        <translation>只显示将要修改的内容，不写入</translation>
    </message>
    <message>
        <source>save every setting and the identity (ID, temperature) to a profile</source>
        <translation>将全部设置及标识（ID、温度）保存到配置文件</translation>
    </message>
    <message>
        <source>put a profile on the module: only what differs, each verified; restart and verify again when a line setting changed</source>
        <translation>将配置文件写入模块：只写不同的项并逐项核对；通信参数改变时重启并再次核对</translation>
    </message>
    <message>
        <source>request bytes in hex without the CRC, e.g. 01 03 00 00 00 01</source>
        <translation>请求字节（十六进制，不含 CRC），例如 01 03 00 00 00 01</translation>
    </message>
    <message>
        <source>raw: &apos;%1&apos; is no hex byte (two hex digits each)</source>
        <translation>raw：“%1”不是十六进制字节（每字节两位十六进制数）</translation>
    </message>
    <message>
        <source>raw: a request has 2..%1 bytes (station, function, data)</source>
        <translation>raw：请求应为 2..%1 字节（站地址、功能码、数据）</translation>
    </message>
    <message>
        <source>the request</source>
        <translation>请求</translation>
    </message>
    <message>
        <source>send bytes with the CRC appended; print the reply in hex and decoded</source>
        <translation>发送字节并附加 CRC；以十六进制及解码形式显示应答</translation>
    </message>
    <message>
        <source>parameter names (see below), or all</source>
        <translation>参数名（见下），或 all</translation>
    </message>
    <message>
        <source>read parameters: name, value with unit, raw register (read all: every one)</source>
        <translation>读取参数：名称、带单位的值、寄存器原始值（read all：全部）</translation>
    </message>
    <message>
        <source>restarted; the module now runs at settings no PC line runs at (1.5 stop bits or 43000 bit/s)</source>
        <translation>已重启；模块现在的通信参数（1.5 停止位或 43000 bit/s）电脑无法使用</translation>
    </message>
    <message>
        <source>restarted, but the module does not answer at %1</source>
        <translation>已重启，但模块在 %1 无应答</translation>
    </message>
    <message>
        <source>restarted: %1</source>
        <translation>已重启：%1</translation>
    </message>
    <message>
        <source>wait for the module to power up (switch it off and on when told) and send the reset at once</source>
        <translation>等待模块上电（按提示断电再上电），随即发送复位</translation>
    </message>
    <message>
        <source>how long --wait waits, in seconds (30)</source>
        <translation>--wait 的等待时间，秒（30）</translation>
    </message>
    <message>
        <source>--wait-time: &apos;%1&apos; is not accepted (accepted: 1..3600)</source>
        <translation>--wait-time：不接受“%1”（可用：1..3600）</translation>
    </message>
    <message>
        <source>the reset was confirmed, but the module does not answer at %1</source>
        <translation>复位已确认，但模块在 %1 无应答</translation>
    </message>
    <message>
        <source>reset: the module answers at 9600 8N1, station 1</source>
        <translation>已复位：模块在 9600 8N1、站地址 1 应答</translation>
    </message>
    <message>
        <source>the module takes the reset only within 2 s after power-up: run tm60e-cli reset-comm --wait and power-cycle it when told</source>
        <translation>模块只在上电后 2 秒内接受复位：请运行 tm60e-cli reset-comm --wait，并按提示给模块断电再上电</translation>
    </message>
    <message>
        <source>the reset of the line settings</source>
        <translation>通信参数复位</translation>
    </message>
    <message>
        <source>power-cycle the module now (switch it off and on again)</source>
        <translation>现在请给模块断电再上电</translation>
    </message>
    <message numerus="yes">
        <source>  waiting for the module: %n s left </source>
        <translation>
            <numerusform>  正在等待模块：还剩 %n 秒 </numerusform>
        </translation>
    </message>
    <message>
        <source>the wait for the module</source>
        <translation>等待模块</translation>
    </message>
    <message>
        <source>the module did not appear at %1 or %2</source>
        <translation>在 %1 和 %2 都未找到模块</translation>
    </message>
    <message>
        <source>restart the module; it comes back at its stored line settings, where it is checked</source>
        <translation>重启模块；模块以保存的通信参数重新启动，并在该参数下核对</translation>
    </message>
    <message>
        <source>reset baud rate, parity, stop bits and address to 9600 8N1, station 1 (taken within 2 s after power-up; see --wait)</source>
        <translation>将波特率、校验、停止位和站地址复位为 9600 8N1、站地址 1（上电后 2 秒内有效；见 --wait）</translation>
    </message>
    <message>
        <source>settings to write, e.g. offset=1.5 sensor=K</source>
        <translation>要写入的设置，例如 offset=1.5 sensor=K</translation>
    </message>
    <message>
        <source>restart the module afterwards and verify it at its new settings</source>
        <translation>写入后重启模块，并以新参数核对</translation>
    </message>
    <message>
        <source>&apos;%1&apos;: expected PARAM=VALUE</source>
        <translation>“%1”：应为 参数=值</translation>
    </message>
    <message>
        <source>%1 is given twice</source>
        <translation>%1 给出了两次</translation>
    </message>
    <message>
        <source>%1 = %2 (written and read back)</source>
        <translation>%1 = %2（已写入并回读）</translation>
    </message>
    <message>
        <source>write parameters, each checked first and read back (line settings at restart)</source>
        <translation>写入参数，先逐项检查，写后回读（通信参数重启后生效）</translation>
    </message>
    <message>
        <source>parameters to poll (temperature)</source>
        <translation>要轮询的参数（temperature）</translation>
    </message>
    <message>
        <source>seconds between polls (1)</source>
        <translation>轮询间隔，秒（1）</translation>
    </message>
    <message>
        <source>stop after N polls (0: until Ctrl-C)</source>
        <translation>轮询 N 次后停止（0：直到 Ctrl-C）</translation>
    </message>
    <message>
        <source>a header and one row per poll, for spreadsheets</source>
        <translation>表头加每次轮询一行，供电子表格使用</translation>
    </message>
    <message>
        <source>--interval: &apos;%1&apos; is not accepted (accepted: 0.05..86400 s)</source>
        <translation>--interval：不接受“%1”（可用：0.05..86400 秒）</translation>
    </message>
    <message>
        <source>--count: &apos;%1&apos; is not accepted (accepted: 0 or more)</source>
        <translation>--count：不接受“%1”（可用：0 或更多）</translation>
    </message>
    <message>
        <source>--csv and --json: choose one</source>
        <translation>--csv 和 --json 只能选一个</translation>
    </message>
    <message>
        <source>exception</source>
        <translation>异常</translation>
    </message>
    <message>
        <source>no reply</source>
        <translation>无应答</translation>
    </message>
    <message numerus="yes">
        <source>%n poll(s), </source>
        <translation>
            <numerusform>共轮询 %n 次，</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n missed</source>
        <translation>
            <numerusform>%n 次无应答</numerusform>
        </translation>
    </message>
    <message>
        <source>min %1 mean %2 max %3</source>
        <translation>最小 %1 平均 %2 最大 %3</translation>
    </message>
    <message>
        <source>MISSED (%1)</source>
        <translation>丢失（%1）</translation>
    </message>
    <message>
        <source>poll parameters and print a time-stamped line (or CSV row) per poll; Ctrl-C ends with a summary</source>
        <translation>轮询参数，每次输出一行带时间戳的结果（或 CSV 行）；Ctrl-C 结束并给出汇总</translation>
    </message>
    <message>
        <source>Exit codes:
  0  done
  1  usage, or a value refused before sending (nothing was sent)
  2  the port cannot be opened (the reason is in the message)
  3  no valid reply
  4  the module answered with an exception
  5  the value read back differs from the one written
  6  the module reports a sensor error
  7  output failed (full disk, closed pipe)</source>
        <translation>退出码：
  0  完成
  1  用法错误，或发送前拒绝了某个值（未发送任何数据）
  2  无法打开串口（原因见提示）
  3  无有效应答
  4  模块返回异常
  5  回读值与写入值不同
  6  模块报告传感器故障
  7  输出失败（磁盘已满、管道已关闭）</translation>
    </message>
    <message>
        <source>Connection options</source>
        <translation>连接选项</translation>
    </message>
    <message>
        <source>COMn or n (the window&apos;s port numbers), or a device path; without it, the one port that can be opened</source>
        <translation>COMn 或 n（与窗口程序的串口编号相同），或设备路径；省略时使用唯一能打开的串口</translation>
    </message>
    <message>
        <source>the module&apos;s baud rate (9600)</source>
        <translation>模块的波特率（9600）</translation>
    </message>
    <message>
        <source>none, odd or even (none)</source>
        <translation>none、odd 或 even（none）</translation>
    </message>
    <message>
        <source>stop bits, 1 or 2 (1)</source>
        <translation>停止位，1 或 2（1）</translation>
    </message>
    <message>
        <source>station address 0..255 (1); 0 reaches the one module on the line</source>
        <translation>站地址 0..255（1）；0 可访问线路上唯一的模块</translation>
    </message>
    <message>
        <source>response timeout in ms (default: from the line&apos;s rate)</source>
        <translation>应答超时，毫秒（默认：按线路速率计算）</translation>
    </message>
    <message>
        <source>%1: station %2</source>
        <translation>%1：站 %2</translation>
    </message>
    <message>
        <source>%1 is sending by itself (auto-send) every %2 s</source>
        <translation>%1 正在自动发送（每 %2 秒一次）</translation>
    </message>
    <message>
        <source>%1 is sending by itself (auto-send)</source>
        <translation>%1 正在自动发送</translation>
    </message>
    <message>
        <source>longest pause inside a reply in ms (default: 250, network ports 1000)</source>
        <translation>应答帧内允许的最长停顿，毫秒（默认：250，网络端口 1000）</translation>
    </message>
    <message>
        <source>--byte-timeout: &apos;%1&apos; is not accepted (accepted: 1..60000 ms)</source>
        <translation>--byte-timeout：不接受“%1”（可用：1..60000 毫秒）</translation>
    </message>
    <message>
        <source>the module is sending by itself (auto-send) every %1 s; requests go between its frames</source>
        <translation>模块正在自动发送（每 %1 秒一次）；请求插在其帧之间发送</translation>
    </message>
    <message>
        <source>the module is sending by itself (auto-send), less often than every 2 s; replies that could be its frames are asked for again</source>
        <translation>模块正在自动发送，间隔超过 2 秒；可能是其自动发送帧的应答将重新询问</translation>
    </message>
    <message>
        <source>repeats of a request that got no valid reply (1)</source>
        <translation>无有效应答时重发的次数（1）</translation>
    </message>
    <message>
        <source>every frame in hex on stderr, with a millisecond time stamp</source>
        <translation>在标准错误上以十六进制显示每一帧，带毫秒时间戳</translation>
    </message>
    <message>
        <source>machine-readable output on stdout</source>
        <translation>在标准输出上输出机器可读的结果</translation>
    </message>
    <message>
        <source>--baud: &apos;%1&apos; is not a rate of the module (accepted: %2)</source>
        <translation>--baud：“%1”不是模块支持的波特率（可用：%2）</translation>
    </message>
    <message>
        <source>--parity: &apos;%1&apos; is not accepted (accepted: none odd even)</source>
        <translation>--parity：不接受“%1”（可用：none odd even）</translation>
    </message>
    <message>
        <source>--stop: a PC cannot send 1.5 stop bits (accepted: 1 2)</source>
        <translation>--stop：电脑无法发送 1.5 停止位（可用：1 2）</translation>
    </message>
    <message>
        <source>--stop: &apos;%1&apos; is not accepted (accepted: 1 2)</source>
        <translation>--stop：不接受“%1”（可用：1 2）</translation>
    </message>
    <message>
        <source>--address: &apos;%1&apos; is not accepted (accepted: 0..255)</source>
        <translation>--address：不接受“%1”（可用：0..255）</translation>
    </message>
    <message>
        <source>--timeout: &apos;%1&apos; is not accepted (accepted: 1..600000 ms)</source>
        <translation>--timeout：不接受“%1”（可用：1..600000 毫秒）</translation>
    </message>
    <message>
        <source>--retries: &apos;%1&apos; is not accepted (accepted: 0..100)</source>
        <translation>--retries：不接受“%1”（可用：0..100）</translation>
    </message>
    <message>
        <source>no port given (-p) and none can be opened:</source>
        <translation>未指定串口（-p），且没有可打开的串口：</translation>
    </message>
    <message>
        <source>no port given (-p) and %1 can be opened; name one:</source>
        <translation>未指定串口（-p），有 %1 个串口可打开；请指定一个：</translation>
    </message>
    <message>
        <source>  (the system reports no serial ports)</source>
        <translation>  （系统未报告任何串口）</translation>
    </message>
    <message>
        <source>using COM%1 (%2), the one port that can be opened</source>
        <translation>使用唯一可打开的串口 COM%1（%2）</translation>
    </message>
    <message>
        <source>port %1: %2</source>
        <translation>串口 %1：%2</translation>
    </message>
    <message>
        <source>cannot open %1: %2</source>
        <translation>无法打开 %1：%2</translation>
    </message>
    <message>
        <source>cannot switch %1 to %2: %3</source>
        <translation>无法将 %1 切换到 %2：%3</translation>
    </message>
    <message>
        <source>no valid reply to %1 from %2 on %3</source>
        <translation>%1：%3 上的 %2 无有效应答</translation>
    </message>
    <message numerus="yes">
        <source> (%n byte(s) that make no valid frame: check the line settings)</source>
        <translation>
            <numerusform>（收到 %n 字节，不成有效帧：请检查通信参数）</numerusform>
        </translation>
    </message>
    <message>
        <source>the module refused %1: exception %2 (%3)</source>
        <translation>模块拒绝了%1：异常 %2（%3）</translation>
    </message>
    <message>
        <source>%1 went away during %2</source>
        <translation>%2 时 %1 已断开</translation>
    </message>
    <message>
        <source>cannot write %1 to %2</source>
        <translation>无法向 %2 写入%1</translation>
    </message>
    <message>
        <source>the module echoed %1 for %2, not %3</source>
        <translation>%2：模块回送 %1，而不是 %3</translation>
    </message>
    <message>
        <source>free</source>
        <translation>空闲</translation>
    </message>
    <message>
        <source>busy</source>
        <translation>占用</translation>
    </message>
    <message>
        <source>busy (held by %1)</source>
        <translation>占用（被 %1 占用）</translation>
    </message>
    <message>
        <source>permission denied (join the dialout group: sudo usermod -aG dialout $USER, then log in again)</source>
        <translation>无权限（请加入 dialout 组：sudo usermod -aG dialout $USER，然后重新登录）</translation>
    </message>
    <message>
        <source>missing</source>
        <translation>不存在</translation>
    </message>
    <message>
        <source>not a terminal</source>
        <translation>不是终端设备</translation>
    </message>
    <message>
        <source>network</source>
        <translation>网络</translation>
    </message>
    <message>
        <source>illegal function</source>
        <translation>非法功能码</translation>
    </message>
    <message>
        <source>illegal data address</source>
        <translation>非法数据地址</translation>
    </message>
    <message>
        <source>illegal data value</source>
        <translation>非法数据值</translation>
    </message>
    <message>
        <source>server device failure</source>
        <translation>从站设备故障</translation>
    </message>
    <message>
        <source>acknowledge</source>
        <translation>已确认</translation>
    </message>
    <message>
        <source>server device busy</source>
        <translation>从站设备忙</translation>
    </message>
    <message>
        <source>unknown exception</source>
        <translation>未知异常</translation>
    </message>
    <message>
        <source>station %1 at %2</source>
        <translation>站地址 %1，%2</translation>
    </message>
    <message>
        <source>restart (%1)</source>
        <translation>重启（%1）</translation>
    </message>
    <message>
        <source>reset of the line settings (%1)</source>
        <translation>通信参数复位（%1）</translation>
    </message>
    <message>
        <source>too short for a frame</source>
        <translation>太短，不成帧</translation>
    </message>
    <message>
        <source>station %1: </source>
        <translation>站 %1：</translation>
    </message>
    <message>
        <source>exception %1 (%2) to function %3</source>
        <translation>对功能码 %3 的异常 %1（%2）</translation>
    </message>
    <message>
        <source>read %1, %2 register(s)</source>
        <translation>读取 %1，%2 个寄存器</translation>
    </message>
    <message>
        <source>unasked reply (auto-send): temperature = %1</source>
        <translation>主动发送（自动发送）：温度 = %1</translation>
    </message>
    <message>
        <source>reply: %1</source>
        <translation>应答：%1</translation>
    </message>
    <message>
        <source>echo of write %1</source>
        <translation>写入回送 %1</translation>
    </message>
    <message>
        <source>write %1</source>
        <translation>写入 %1</translation>
    </message>
    <message>
        <source>function %1</source>
        <translation>功能码 %1</translation>
    </message>
    <message>
        <source>Reads and sets the parameters of a TM60-E temperature transmitter, backs its settings up to a profile and restores them, logs readings and listens to the line.</source>
        <translation>读取和设置 TM60-E 温度变送器的参数，将其设置备份到配置文件并恢复，记录读数，监听线路。</translation>
    </message>
    <message>
        <source>Usage</source>
        <translation>用法</translation>
    </message>
    <message>
        <source>OPTIONS</source>
        <translation>选项</translation>
    </message>
    <message>
        <source>COMMAND</source>
        <translation>命令</translation>
    </message>
    <message>
        <source>Arguments</source>
        <translation>参数</translation>
    </message>
    <message>
        <source>REQUIRED</source>
        <translation>必需</translation>
    </message>
    <message>
        <source>show this help and exit</source>
        <translation>显示本帮助并退出</translation>
    </message>
    <message>
        <source>Commands</source>
        <translation>命令</translation>
    </message>
    <message>
        <source>Connection options (-p, -b, --parity, --stop, -a, --timeout, --retries, -v, --json) go before or after the command; see tm60e-cli --help.</source>
        <translation>连接选项（-p、-b、--parity、--stop、-a、--timeout、--retries、-v、--json）可放在命令之前或之后；见 tm60e-cli --help。</translation>
    </message>
    <message>
        <source>unknown command &apos;%1&apos; (commands: %2)</source>
        <translation>未知命令“%1”（命令：%2）</translation>
    </message>
    <message>
        <source>a command is required</source>
        <translation>需要一个命令</translation>
    </message>
    <message>
        <source> (see tm60e-cli --help)</source>
        <translation>（见 tm60e-cli --help）</translation>
    </message>
    <message>
        <source>a command is required (see tm60e-cli --help)</source>
        <translation>需要一个命令（见 tm60e-cli --help）</translation>
    </message>
    <message>
        <source>unknown parameter &apos;%1&apos; (known: %2, all)</source>
        <translation>未知参数“%1”（可用：%2、all）</translation>
    </message>
    <message>
        <source>the read of sensor</source>
        <translation>读取 sensor</translation>
    </message>
    <message>
        <source>sensor error</source>
        <translation>传感器错误</translation>
    </message>
    <message>
        <source>open sensor</source>
        <translation>传感器断路</translation>
    </message>
    <message>
        <source>unknown value</source>
        <translation>未知值</translation>
    </message>
    <message>
        <source>cold junction</source>
        <translation>冷端</translation>
    </message>
    <message>
        <source>(sensor type unknown)</source>
        <translation>（传感器类型未知）</translation>
    </message>
    <message>
        <source>%1: read only, cannot be set</source>
        <translation>%1：只读，不能设置</translation>
    </message>
    <message>
        <source>%1: &apos;%2&apos; is not a number (accepted: %3)</source>
        <translation>%1：“%2”不是数字（可用：%3）</translation>
    </message>
    <message>
        <source>%1: &apos;%2&apos; is out of range (accepted: %3)</source>
        <translation>%1：“%2”超出范围（可用：%3）</translation>
    </message>
    <message>
        <source>%1: &apos;%2&apos; has more than one decimal (accepted: %3 in steps of 0.1)</source>
        <translation>%1：“%2”的小数多于一位（可用：%3，步长 0.1）</translation>
    </message>
    <message>
        <source>%1: &apos;%2&apos; is not accepted (accepted: %3)</source>
        <translation>%1：不接受“%2”（可用：%3）</translation>
    </message>
    <message>
        <source>Parameters:</source>
        <translation>参数：</translation>
    </message>
    <message>
        <source>read only</source>
        <translation>只读</translation>
    </message>
    <message>
        <source>Line settings (address, baud, parity, stop-bits) take effect when the module restarts.</source>
        <translation>通信参数（address、baud、parity、stop-bits）在模块重启后生效。</translation>
    </message>
    <message>
        <source>not valid JSON (%1 at byte %2)</source>
        <translation>不是有效的 JSON（第 %2 字节处：%1）</translation>
    </message>
    <message>
        <source>not a profile: the JSON is no object</source>
        <translation>不是配置文件：JSON 不是对象</translation>
    </message>
    <message>
        <source>unknown key &apos;%1&apos; (known: format version identity settings)</source>
        <translation>未知键“%1”（可用：format version identity settings）</translation>
    </message>
    <message>
        <source>not a profile: format is not &apos;%1&apos;</source>
        <translation>不是配置文件：format 不是“%1”</translation>
    </message>
    <message>
        <source>profile version %1 is not known (this program reads version %2)</source>
        <translation>未知的配置文件版本 %1（本程序读取版本 %2）</translation>
    </message>
    <message>
        <source>&apos;identity&apos; is no object</source>
        <translation>“identity”不是对象</translation>
    </message>
    <message>
        <source>the profile has no &apos;settings&apos; object</source>
        <translation>配置文件没有“settings”对象</translation>
    </message>
    <message>
        <source>unknown parameter &apos;%1&apos;</source>
        <translation>未知参数“%1”</translation>
    </message>
    <message>
        <source>%1: the value is no number, string or true/false</source>
        <translation>%1：值不是数字、字符串或 true/false</translation>
    </message>
    <message>
        <source>%1: too large for a profile</source>
        <translation>%1：文件太大，不是配置文件</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>选项</translation>
    </message>
    <message>
        <source>%1: in force once the module restarts (tm60e-cli restart, or set --restart)</source>
        <translation>%1：模块重启后生效（tm60e-cli restart，或 set --restart）</translation>
    </message>
</context>
</TS>
