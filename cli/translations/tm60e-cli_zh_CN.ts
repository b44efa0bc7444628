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
        <source>; %1 </source>
        <translation>；%1 </translation>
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
        <source>station %1 answered late (after %2 ms): the reply was dropped; its timeout is now %3 ms</source>
        <translation>站地址 %1 的应答来迟了（%2 毫秒后）：该应答已丢弃；其超时现为 %3 毫秒</translation>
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
        <source> (only the frames station %1 sends by itself came)</source>
        <translation>（只收到站 %1 自动发送的帧）</translation>
    </message>
    <message>
        <source> (only the frames stations %1 send by themselves came)</source>
        <translation>（只收到站 %1 自动发送的帧）</translation>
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
    <message>
        <source>unsigned</source>
        <translation>无符号</translation>
    </message>
    <message>
        <source>signed</source>
        <translation>有符号</translation>
    </message>
    <message>
        <source>hex</source>
        <translation>十六进制</translation>
    </message>
    <message>
        <source>parameter names (see below), all, or register numbers (0x21, 33)</source>
        <translation>参数名（见下）、all，或寄存器号（0x21、33）</translation>
    </message>
    <message>
        <source>registers to read from each register number on (1..125)</source>
        <translation>从每个寄存器号起读取的寄存器个数（1..125）</translation>
    </message>
    <message>
        <source>--count: &apos;%1&apos; is not accepted (accepted: 1..125)</source>
        <translation>--count：不接受“%1”（可用：1..125）</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is no register number (accepted: 0..65535 or 0x0..0xFFFF, and the last one read within them)</source>
        <translation>“%1”不是寄存器号（可用：0..65535 或 0x0..0xFFFF，且读取的最后一个也须在此范围内）</translation>
    </message>
    <message>
        <source>--count is for register numbers (read 0x21 --count 4)</source>
        <translation>--count 用于寄存器号（read 0x21 --count 4）</translation>
    </message>
    <message>
        <source>the read of register %1</source>
        <translation>读取寄存器 %1</translation>
    </message>
    <message>
        <source>the read of registers %1..%2</source>
        <translation>读取寄存器 %1..%2</translation>
    </message>
    <message>
        <source>read parameters: name, value with unit, raw register (read all: every one); or any register by number</source>
        <translation>读取参数：名称、带单位的值、原始寄存器值（read all：全部）；或按编号读取任意寄存器</translation>
    </message>
    <message>
        <source>found</source>
        <translation>已找到</translation>
    </message>
    <message>
        <source>writing the profile</source>
        <translation>正在写入配置文件</translation>
    </message>
    <message>
        <source>giving it station %1</source>
        <translation>正在设置站地址 %1</translation>
    </message>
    <message>
        <source>restarting it</source>
        <translation>正在重启</translation>
    </message>
    <message>
        <source>verifying every setting at %1</source>
        <translation>正在以 %1 校验每项设置</translation>
    </message>
    <message>
        <source>done</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>identify</source>
        <translation>识别</translation>
    </message>
    <message>
        <source>apply</source>
        <translation>写入</translation>
    </message>
    <message>
        <source>address</source>
        <translation>地址</translation>
    </message>
    <message>
        <source>restart</source>
        <translation>重启</translation>
    </message>
    <message>
        <source>verify</source>
        <translation>校验</translation>
    </message>
    <message>
        <source>calibrate</source>
        <translation>校准</translation>
    </message>
    <message>
        <source>failed at %1: %2</source>
        <translation>在“%1”步骤失败：%2</translation>
    </message>
    <message>
        <source>interrupted at %1</source>
        <translation>在“%1”步骤中断</translation>
    </message>
    <message>
        <source>interrupted at %1: %2</source>
        <translation>在“%1”步骤中断：%2</translation>
    </message>
    <message>
        <source>module %1: connect it and switch it on (it gets station %2); waiting for it at %3 (Enter: look again, Ctrl-C: end)</source>
        <translation>模块 %1：请连接并通电（将设为站地址 %2）；正在等待它在 %3 应答（回车：重新查找，Ctrl-C：结束）</translation>
    </message>
    <message>
        <source>the module on the line, ID %1, was handled in this run already: connect module %2</source>
        <translation>线路上的模块（ID %1）本次已处理过：请连接模块 %2</translation>
    </message>
    <message>
        <source>module %1, ID %2 failed: while it is connected, Enter tries it again (for station %3)</source>
        <translation>模块 %1（ID %2）失败：它仍连接时，按回车重试（站地址 %3）</translation>
    </message>
    <message>
        <source>module %1, ID %2: %3</source>
        <translation>模块 %1，ID %2：%3</translation>
    </message>
    <message>
        <source>module %1  ID %2  station %3  %4  %5  offset %6  %7  %8</source>
        <translation>模块 %1  ID %2  站地址 %3  %4  %5  偏移 %6  %7  %8</translation>
    </message>
    <message>
        <source>The plant&apos;s settings: a profile as dump writes it (its address is replaced by --first-address)</source>
        <translation>现场的设置：dump 写出的配置文件（其中的地址由 --first-address 代替）</translation>
    </message>
    <message>
        <source>Station address of the first module; module n gets this + n - 1</source>
        <translation>第一个模块的站地址；模块 n 得到此值 + n - 1</translation>
    </message>
    <message>
        <source>Line settings new modules answer at (default: the factory&apos;s &quot;9600 8N1&quot;)</source>
        <translation>新模块应答的通信参数（默认：出厂的“9600 8N1”）</translation>
    </message>
    <message>
        <source>Station new modules answer at (default 1, the factory&apos;s; 0: the one module on the line)</source>
        <translation>新模块应答的站地址（默认 1，出厂值；0：线路上唯一的模块）</translation>
    </message>
    <message>
        <source>Stop after this many modules (default: until Ctrl-C)</source>
        <translation>处理这么多个模块后停止（默认：直到 Ctrl-C）</translation>
    </message>
    <message>
        <source>Append a row per module to this CSV file (time, module, ID, address, rate, parity, stop bits, sensor, offset, temperature, result)</source>
        <translation>每个模块向此 CSV 文件追加一行（时间、模块、ID、地址、波特率、校验、停止位、传感器、偏移、温度、结果）</translation>
    </message>
    <message>
        <source>the report for this program: excel (a UTF-8 byte-order mark; &apos;;&apos; between fields and decimal commas where the locale writes those)</source>
        <translation>报告面向此程序：excel（UTF-8 字节顺序标记；在区域设置使用小数逗号时，字段之间用“;”分隔，小数用逗号）</translation>
    </message>
    <message>
        <source>--csv-for needs --report FILE</source>
        <translation>--csv-for 需要 --report FILE</translation>
    </message>    <message>
        <source>--csv-for: &apos;%1&apos; is not accepted (accepted: excel)</source>
        <translation>--csv-for：不接受“%1”（可用：excel）</translation>
    </message>
    <message>
        <source>End the run at the first module that fails (default: go on with the next)</source>
        <translation>第一个模块失败时结束（默认：继续下一个）</translation>
    </message>
    <message>
        <source>--first-address: &apos;%1&apos; is not a station (1..255)</source>
        <translation>--first-address：“%1”不是站地址（1..255）</translation>
    </message>
    <message>
        <source>--count: &apos;%1&apos; is not a number of modules (1..255)</source>
        <translation>--count：“%1”不是模块个数（1..255）</translation>
    </message>
    <message>
        <source>--from: &apos;%1&apos; is not a line setting such as &quot;19200 8E1&quot;</source>
        <translation>--from：“%1”不是“19200 8E1”这样的通信参数</translation>
    </message>
    <message>
        <source>--from-address: &apos;%1&apos; is not a station (0..255)</source>
        <translation>--from-address：“%1”不是站地址（0..255）</translation>
    </message>
    <message>
        <source>--first-address %1 and --count %2 go past station 255</source>
        <translation>--first-address %1 与 --count %2 超过了站地址 255</translation>
    </message>
    <message>
        <source>%1 module(s) done, %2 failed%3</source>
        <translation>%1 个模块完成，%2 个失败%3</translation>
    </message>
    <message>
        <source>; ended: output could not be written</source>
        <translation>；已结束：无法写出输出</translation>
    </message>
    <message>
        <source>; ended by Ctrl-C</source>
        <translation>；已由 Ctrl-C 结束</translation>
    </message>
    <message>
        <source>give new modules one after the other a profile and their own station, restart and verify each, and keep a report</source>
        <translation>依次给新模块写入配置文件和各自的站地址，逐个重启并校验，并记录报告</translation>
    </message>
    <message>
        <source>%1: not a regular file</source>
        <translation>%1：不是普通文件</translation>
    </message>
    <message>
        <source>The config file holds a section [Connection] with the keys port, baud, parity, stop and address, for example:

  [Connection]
  port=/dev/ttyUSB0
  baud=19200
  parity=even
  address=7

The environment variables TM60E_PORT, TM60E_BAUD, TM60E_PARITY, TM60E_STOP and TM60E_ADDRESS go over the file, the command line over both.</source>
        <translation>配置文件中的 [Connection] 节包含 port、baud、parity、stop 和 address 键，例如：

  [Connection]
  port=/dev/ttyUSB0
  baud=19200
  parity=even
  address=7

环境变量 TM60E_PORT、TM60E_BAUD、TM60E_PARITY、TM60E_STOP 和 TM60E_ADDRESS 优先于文件，命令行优先于两者。</translation>
    </message>
    <message>
        <source>config file: %1%2</source>
        <translation>配置文件：%1%2</translation>
    </message>
    <message>
        <source> (not there)</source>
        <translation>（不存在）</translation>
    </message>
    <message>
        <source>(the one port that can be opened)</source>
        <translation>（唯一可打开的串口）</translation>
    </message>
    <message>
        <source>default</source>
        <translation>默认</translation>
    </message>
    <message>
        <source>config file</source>
        <translation>配置文件</translation>
    </message>
    <message>
        <source>command line</source>
        <translation>命令行</translation>
    </message>
    <message>
        <source>show the connection settings in force and where each came from: the command line, TM60E_PORT and the like, ~/.config/tm60e-cli.conf, or the default</source>
        <translation>显示生效的连接设置及每项的来源：命令行、TM60E_PORT 等环境变量、~/.config/tm60e-cli.conf 或默认值</translation>
    </message>
    <message>
        <source>seconds between polls (1); 0 polls back to back</source>
        <translation>两次轮询之间的秒数（1）；0 表示连续轮询</translation>
    </message>
    <message>
        <source>one row per reading (time, station, parameter, value, unit, status) instead of one per poll</source>
        <translation>每个读数一行（时间、站地址、参数、值、单位、状态），而不是每次轮询一行</translation>
    </message>
    <message>
        <source>CSV for this program: excel (a UTF-8 byte-order mark; &apos;;&apos; between fields and decimal commas where the locale writes those); implies --csv</source>
        <translation>CSV 面向此程序：excel（UTF-8 字节顺序标记；在区域设置使用小数逗号时，字段之间用“;”分隔，小数用逗号）；隐含 --csv</translation>
    </message>
    <message>
        <source>time stamps: local (2026-12-31 09:15:02.123, the default), iso (ISO 8601 with the offset; the default of --json) or epoch (seconds since 1970)</source>
        <translation>时间戳：local（2026-12-31 09:15:02.123，默认）、iso（带时区偏移的 ISO 8601；--json 的默认）或 epoch（自 1970 年起的秒数）</translation>
    </message>
    <message>
        <source>append the rows to FILE (each written at once) instead of stdout</source>
        <translation>将各行追加到 FILE（每行立即写入），而不是标准输出</translation>
    </message>
    <message>
        <source>--interval: &apos;%1&apos; is not accepted (accepted: 0..86400 s)</source>
        <translation>--interval：不接受“%1”（可用：0..86400 秒）</translation>
    </message>
    <message>
        <source>--long and --json: choose one (--json gives an object per poll)</source>
        <translation>--long 和 --json：只能选一个（--json 每次轮询输出一个对象）</translation>
    </message>
    <message>
        <source>--time: &apos;%1&apos; is not accepted (accepted: local iso epoch)</source>
        <translation>--time：不接受“%1”（可用：local iso epoch）</translation>
    </message>
    <message>
        <source>--output: cannot write to %1: %2</source>
        <translation>--output：无法写入 %1：%2</translation>
    </message>
    <message>
        <source>cannot write to %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>standard output</source>
        <translation>标准输出</translation>
    </message>
    <message>
        <source>; station %1 missed %2</source>
        <translation>；站地址 %1 丢失 %2 次</translation>
    </message>
    <message>
        <source>station %1 %2</source>
        <translation>站地址 %1 %2</translation>
    </message>
    <message>
        <source>poll parameters of one station or several and print a time-stamped line (or CSV row) per poll; Ctrl-C ends with a summary</source>
        <translation>轮询一个或多个站的参数，每次轮询输出一行带时间戳的文本（或 CSV 行）；Ctrl-C 结束并显示汇总</translation>
    </message>
    <message>
        <source>1 2; a PC cannot set 1.5 stop bits with 8 data bits</source>
        <translation>1 2；电脑在 8 位数据位时无法设置 1.5 停止位</translation>
    </message>
    <message>
        <source>0..255 or ranges such as 1-20</source>
        <translation>0..255 或 1-20 这样的范围</translation>
    </message>
    <message>
        <source>%1  %2  station %3  ID %4</source>
        <translation>%1  %2  站地址 %3  ID %4</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>  (line settings are the server&apos;s)</source>
        <translation>  （通信参数由服务器决定）</translation>
    </message>
    <message>
        <source>  (answers at %1 as well)</source>
        <translation>  （在 %1 也应答）</translation>
    </message>
    <message>
        <source>something answers at %1 but its frames are garbled: parity or stop bits may differ</source>
        <translation>在 %1 有设备应答，但帧已损坏：校验位或停止位可能不同</translation>
    </message>
    <message>
        <source>valid frames at %1 that answer none of the probes: another master on the line?</source>
        <translation>在 %1 有有效帧，但不是对探测的应答：线路上有另一个主站？</translation>
    </message>
    <message>
        <source>station %1 answers at %2 with an exception: a device of another kind?</source>
        <translation>站地址 %1 在 %2 以异常应答：是其他类型的设备？</translation>
    </message>
    <message>
        <source>station %1 answers at %2 but its address register reads %3: a device of another kind, or an address change waiting for a restart</source>
        <translation>站地址 %1 在 %2 应答，但其地址寄存器为 %3：是其他类型的设备，或地址修改尚待重启生效</translation>
    </message>
    <message>
        <source>a valid reply from station %1 at %2 was not confirmed by a second read</source>
        <translation>站地址 %1 在 %2 的有效应答未被第二次读取确认</translation>
    </message>
    <message>
        <source>bytes at %1 of %2 settings without a valid frame: noise on the line or a device that sends by itself</source>
        <translation>在 %2 种设置中的 %1 种收到字节但无有效帧：线路噪声，或有设备在主动发送</translation>
    </message>
    <message>
        <source> station %1</source>
        <translation> 站地址 %1</translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation>剩余 %1</translation>
    </message>
    <message>
        <source>Ports to scan: numbers (3, COM3) or devices, comma-separated (default: every port that can be opened)</source>
        <translation>要搜索的串口：编号（3、COM3）或设备，以逗号分隔（默认：所有可打开的串口）</translation>
    </message>
    <message>
        <source>Rates to try, comma-separated (default: 300 600 1200 2400 4800 9600 19200 38400 56000 57600 115200)</source>
        <translation>要尝试的波特率，以逗号分隔（默认：300 600 1200 2400 4800 9600 19200 38400 56000 57600 115200）</translation>
    </message>
    <message>
        <source>Parities to try: none,even,odd (default: all)</source>
        <translation>要尝试的校验：none,even,odd（默认：全部）</translation>
    </message>
    <message>
        <source>Stop bits to try: 1,2 (default: both)</source>
        <translation>要尝试的停止位：1,2（默认：两者）</translation>
    </message>
    <message>
        <source>Stations to probe at every setting: 0 (the one module on the line, default), N, or ranges such as 1-20,100</source>
        <translation>每种设置下探测的站地址：0（线路上唯一的模块，默认）、N，或 1-20,100 这样的范围</translation>
    </message>
    <message>
        <source>On each setting where anything answered, search stations 1..255 too (every module of a multi-drop bus)</source>
        <translation>在有应答的每种设置下，再搜索站地址 1..255（多站总线上的每个模块）</translation>
    </message>
    <message>
        <source>Stop at the first module found</source>
        <translation>找到第一个模块即停止</translation>
    </message>
    <message>
        <source>Stop at the module with this hardware ID; without --address, every setting where anything answers is searched station by station</source>
        <translation>找到此硬件 ID 的模块即停止；未给 --address 时，在有应答的每种设置下逐个站地址搜索</translation>
    </message>
    <message>
        <source>Turnaround allowance of each attempt in ms: how long after the request the first byte of a reply may come (default: a USB adapter&apos;s latency timer or a network port&apos;s round trip, and 10 ms for the module)</source>
        <translation>每次尝试的应答余量（毫秒）：请求后应答的第一个字节最晚何时到达（默认：USB 适配器的延迟定时器或网络端口的往返时间，另加 10 毫秒模块时间）</translation>
    </message>
    <message>
        <source>--allowance: &apos;%1&apos; is no number of ms (0..10000)</source>
        <translation>--allowance：“%1”不是毫秒数（0..10000）</translation>
    </message>
    <message>
        <source>--id: &apos;%1&apos; is not a hardware ID (0..65535)</source>
        <translation>--id：“%1”不是硬件 ID（0..65535）</translation>
    </message>
    <message>
        <source>no port to scan: the system reports no port that can be opened (see ports)</source>
        <translation>没有可搜索的串口：系统没有报告可打开的串口（见 ports）</translation>
    </message>
    <message>
        <source>no port to scan</source>
        <translation>没有可搜索的串口</translation>
    </message>
    <message>
        <source>%1: hint: %2</source>
        <translation>%1：提示：%2</translation>
    </message>
    <message>
        <source>%1 attempts on %2 port(s) in %3: %4 module(s) found%5</source>
        <translation>在 %2 个串口上尝试 %1 次，用时 %3：找到 %4 个模块%5</translation>
    </message>
    <message>
        <source> (interrupted)</source>
        <translation>（已中断）</translation>
    </message>
    <message>
        <source>find modules whatever their rate, parity, stop bits and station: every port, setting and station given, valid replies only</source>
        <translation>无论波特率、校验、停止位和站地址如何都能找到模块：尝试给定的每个串口、设置和站地址，只认有效应答</translation>
    </message>
    <message>
        <source>station %1: %2</source>
        <translation>站地址 %1：%2</translation>
    </message>
    <message>
        <source>station %1</source>
        <translation>站地址 %1</translation>
    </message>
    <message>
        <source>show the version and exit</source>
        <translation>显示版本并退出</translation>
    </message>
    <message>
        <source>%1: %2 takes one station; a list is for watch and scan</source>
        <translation>%1：%2 只接受一个站地址；列表只用于 watch 和 scan</translation>
    </message>
    <message>
        <source>output failed: %1</source>
        <translation>输出失败：%1</translation>
    </message>
    <message>
        <source>the profile&apos;s baud rate %1 is one no PC line runs at: the modules could not be verified after their restart</source>
        <translation>配置文件的波特率 %1 电脑线路无法使用：模块重启后将无法校验</translation>
    </message>
    <message>
        <source>the profile&apos;s parity is unknown</source>
        <translation>配置文件的校验未知</translation>
    </message>
    <message>
        <source>the profile&apos;s %1 stop bits cannot be set on a PC with 8 data bits: the modules could not be verified after their restart</source>
        <translation>配置文件的 %1 停止位在电脑 8 位数据位时无法设置：模块重启后将无法校验</translation>
    </message>
    <message>
        <source>cannot write the report %1</source>
        <translation>无法写入报告 %1</translation>
    </message>
    <message>
        <source>cannot write the report %1: %2</source>
        <translation>无法写入报告 %1：%2</translation>
    </message>
    <message>
        <source>cannot write the report %1: too large for a report</source>
        <translation>无法写入报告 %1：报告过大</translation>
    </message>
    <message>
        <source>response timeout in seconds, as mbpoll takes it (0.5)</source>
        <translation>应答超时，单位秒，与 mbpoll 相同（0.5）</translation>
    </message>
    <message>
        <source>%1 is not a regular file: ignored</source>
        <translation>%1 不是普通文件：已忽略</translation>
    </message>
    <message>
        <source>%1 cannot be read: ignored</source>
        <translation>无法读取 %1：已忽略</translation>
    </message>
    <message>
        <source>%1: &apos;%2&apos; is not a rate of the module (accepted: %3)</source>
        <translation>%1：“%2”不是模块支持的波特率（可用：%3）</translation>
    </message>
    <message>
        <source>%1: &apos;%2&apos; is not accepted (accepted: none odd even)</source>
        <translation>%1：不接受“%2”（可用：none odd even）</translation>
    </message>
    <message>
        <source>%1: a PC cannot send 1.5 stop bits (accepted: 1 2)</source>
        <translation>%1：电脑无法发送 1.5 停止位（可用：1 2）</translation>
    </message>
    <message>
        <source>%1: &apos;%2&apos; is not accepted (accepted: 1 2)</source>
        <translation>%1：不接受“%2”（可用：1 2）</translation>
    </message>
    <message>
        <source>%1: &apos;%2&apos; is not accepted (accepted: 0..255, or a list such as 1,5,9 or 1-20)</source>
        <translation>%1：不接受“%2”（可用：0..255，或 1,5,9、1-20 这样的列表）</translation>
    </message>
    <message>
        <source>-o and --timeout: choose one (seconds or ms)</source>
        <translation>-o 和 --timeout：只能选一个（秒或毫秒）</translation>
    </message>
    <message>
        <source>-o: &apos;%1&apos; is not accepted (accepted: 0.001..600 s)</source>
        <translation>-o：不接受“%1”（可用：0.001..600 秒）</translation>
    </message>
    <message>
        <source>%1: raw TCP, the line settings are the server&apos;s own: %2 was not set</source>
        <translation>%1：原始 TCP，通信参数由服务器决定：未设置 %2</translation>
    </message>
    <message>
        <source>A subcommand is required</source>
        <translation>需要一个命令</translation>
    </message>
    <message>
        <source>%1 is required</source>
        <translation>缺少 %1</translation>
    </message>
    <message>
        <source>%1: %2 required %3 missing</source>
        <translation>%1：缺少 %2 个 %3</translation>
    </message>
    <message>
        <source>The following argument was not expected: %1</source>
        <translation>多余的参数：%1</translation>
    </message>
    <message>
        <source>The following arguments were not expected: %1</source>
        <translation>多余的参数：%1</translation>
    </message>
    <message>
        <source>%1 requires %2</source>
        <translation>%1 需要 %2</translation>
    </message>
    <message>
        <source>%1 excludes %2</source>
        <translation>%1 不能与 %2 同用</translation>
    </message>
    <message>
        <source>Could not convert: %1 = %2</source>
        <translation>无法转换：%1 = %2</translation>
    </message>
    <message>
        <source>%1: At Most %2 required but received %3</source>
        <translation>%1：最多 %2 个，但给了 %3 个</translation>
    </message>
    <message>
        <source>%1: no such device</source>
        <translation>%1：没有此设备</translation>
    </message>
    <message>
        <source>%1 is not a serial device (not opened)</source>
        <translation>%1 不是串口设备（未打开）</translation>
    </message>
    <message>
        <source>%1: permission denied (join the &apos;%2&apos; group, e.g. sudo usermod -aG %3 $USER, then log in again)</source>
        <translation>%1：权限不足（请加入“%2”组，例如 sudo usermod -aG %3 $USER，然后重新登录）</translation>
    </message>
    <message>
        <source>%1 is busy (another program has it open)</source>
        <translation>%1 被占用（另一个程序已打开它）</translation>
    </message>
    <message>
        <source>%1 is busy: held by %2</source>
        <translation>%1 被占用：由 %2 占用</translation>
    </message>
    <message>
        <source>%1 changed while it was opened (not used)</source>
        <translation>%1 在打开时发生了变化（未使用）</translation>
    </message>
    <message>
        <source>the link went away during the scan</source>
        <translation>搜索期间连接断开</translation>
    </message>
    <message>
        <source>cannot write to the port</source>
        <translation>无法写入串口</translation>
    </message>
    <message>
        <source>the port went away while waiting for module %1</source>
        <translation>等待模块 %1 时串口断开</translation>
    </message>
    <message>
        <source>the port went away</source>
        <translation>串口断开</translation>
    </message>
    <message>
        <source>no station address left after 255</source>
        <translation>255 之后没有可用的站地址</translation>
    </message>
    <message>
        <source>cannot open %1 at %2: %3</source>
        <translation>无法以 %2 打开 %1：%3</translation>
    </message>
    <message>
        <source>cannot set %1: %2</source>
        <translation>无法设置 %1：%2</translation>
    </message>
    <message>
        <source>43000 bit/s</source>
        <translation>43000 bit/s</translation>
    </message>
    <message>
        <source>an unknown baud rate</source>
        <translation>未知的波特率</translation>
    </message>
    <message>
        <source>1.5 stop bits</source>
        <translation>1.5 停止位</translation>
    </message>
    <message>
        <source>unknown stop bits</source>
        <translation>未知的停止位</translation>
    </message>
    <message>
        <source>an unknown parity</source>
        <translation>未知的校验方式</translation>
    </message>
    <message>
        <source>no PC line runs at %1: the module could not be reached after its restart</source>
        <translation>电脑无法以 %1 通信：模块重启后将无法连接</translation>
    </message>
    <message>
        <source>; nothing was written (--force goes ahead)</source>
        <translation>；未写入任何内容（--force 强制执行）</translation>
    </message>
    <message>
        <source>another module answers at %1 already: two modules would share station %2; nothing was written (--force goes ahead)</source>
        <translation>%1 已有其他模块应答：两个模块将共用站号 %2；未写入任何内容（--force 强制执行）</translation>
    </message>
    <message>
        <source>the restart was sent, but %1</source>
        <translation>已发送重启命令，但%1</translation>
    </message>
    <message>
        <source>the restart was sent, but the module does not answer at %1</source>
        <translation>已发送重启命令，但模块在 %1 无应答</translation>
    </message>
    <message>
        <source>Give a module its station even when another module answers there (default: that module fails, nothing written)</source>
        <translation>即使该站号已有其他模块应答，也分配给模块（默认：该模块失败，不写入任何内容）</translation>
    </message>
    <message>
        <source>apply even 1.5 stop bits, or a station another module answers at</source>
        <translation>即使是 1.5 停止位或已有其他模块应答的站号也写入</translation>
    </message>
    <message>
        <source>%1: the module reports %2</source>
        <translation>%1：模块报告%2</translation>
    </message>
    <message>
        <source>restart even when the module would come back at settings no PC line runs at</source>
        <translation>即使模块重启后的通信参数电脑无法使用也重启</translation>
    </message>
    <message>
        <source>; not restarted (--force goes ahead)</source>
        <translation>；未重启（--force 强制执行）</translation>
    </message>
    <message>
        <source>with --wait: when the module does not answer at the settings given, find it first with a scan of the port</source>
        <translation>与 --wait 一起使用：模块在给定参数下无应答时，先扫描端口找到它</translation>
    </message>
    <message>
        <source>--scan goes with --wait</source>
        <translation>--scan 需与 --wait 一起使用</translation>
    </message>
    <message>
        <source>the look for the module</source>
        <translation>查找模块</translation>
    </message>
    <message>
        <source>the module does not answer at %1: the reset must go out at its own settings; find them with tm60e-cli scan first (or reset-comm --wait --scan)</source>
        <translation>模块在 %1 无应答：复位命令必须以模块自身的参数发送；请先用 tm60e-cli scan 找到这些参数（或使用 reset-comm --wait --scan）</translation>
    </message>
    <message>
        <source>the module does not answer at %1: scanning %2 for it</source>
        <translation>模块在 %1 无应答：正在扫描 %2</translation>
    </message>
    <message>
        <source>the scan was interrupted before it found the module</source>
        <translation>扫描在找到模块之前被中断</translation>
    </message>
    <message>
        <source>no module found on %1 at any setting: is it connected and switched on?</source>
        <translation>在 %1 的任何参数下都未找到模块：模块是否已连接并上电？</translation>
    </message>
    <message>
        <source>found at %1</source>
        <translation>在 %1 找到</translation>
    </message>
    <message>
        <source>the module did not come back at %1 in time</source>
        <translation>模块未及时在 %1 恢复应答</translation>
    </message>
    <message>
        <source>write even 1.5 stop bits, or a station another module answers at</source>
        <translation>即使是 1.5 停止位或已有其他模块应答的站号也写入</translation>
    </message>
    <message>
        <source>--output: %1 begins with the header &apos;%2&apos;, not with this run&apos;s &apos;%3&apos;; nothing was appended (name another file)</source>
        <translation>--output：%1 的表头为“%2”，与本次运行的表头“%3”不同；未追加任何内容（请另选文件）</translation>
    </message>
    <message>
        <source>(empty)</source>
        <translation>（空）</translation>
    </message>
    <message>
        <source>%1: %2 is given twice</source>
        <translation>%1：%2 给出了两次</translation>
    </message>
    <message>
        <source>the profile version must be a number, not %1 (this program reads version %2)</source>
        <translation>配置文件版本必须是数字，而不是 %1（本程序读取版本 %2）</translation>
    </message>
    <message>
        <source>the module refused a read of %1 registers (exception %2): reading one register at a time</source>
        <translation>模块拒绝一次读取 %1 个寄存器（异常 %2）：改为逐个寄存器读取</translation>
    </message>
    <message>
        <source>the module did not answer a read of %1 registers: reading one register at a time</source>
        <translation>模块未应答一次读取 %1 个寄存器的请求：改为逐个寄存器读取</translation>
    </message>
    <message>
        <source>a reply began at %1 but did not end within the allowance of %2 ms: a slow adapter or device server? Try a larger --allowance (or --byte-timeout)</source>
        <translation>在 %1 下应答已开始，但未在 %2 毫秒的余量内结束：适配器或设备服务器较慢？请加大 --allowance（或 --byte-timeout）</translation>
    </message>
    <message>
        <source>reply allowance %1 ms, as given with --allowance</source>
        <translation>应答余量 %1 毫秒（由 --allowance 指定）</translation>
    </message>
    <message>
        <source>reply allowance %1 ms: a line without an adapter&apos;s latency and %2 ms for the module&apos;s turnaround</source>
        <translation>应答余量 %1 毫秒：线路无适配器延迟，另加 %2 毫秒模块周转时间</translation>
    </message>
    <message>
        <source>reply allowance %1 ms: the USB adapter&apos;s latency timer (%2 ms) and %3 ms for the module&apos;s turnaround</source>
        <translation>应答余量 %1 毫秒：USB 适配器延迟定时器（%2 毫秒）加 %3 毫秒模块周转时间</translation>
    </message>
    <message>
        <source>reply allowance %1 ms: the connection&apos;s round trip (%2 ms) and %3 ms for the module&apos;s turnaround</source>
        <translation>应答余量 %1 毫秒：连接往返时间（%2 毫秒）加 %3 毫秒模块周转时间</translation>
    </message>
</context>
</TS>
