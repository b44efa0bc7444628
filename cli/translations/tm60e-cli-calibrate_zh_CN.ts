<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Cli</name>
    <message>
        <source>%1: mean %2, spread %3 over %4 readings, offset %5</source>
        <translation>%1：平均 %2，%4 次读数的离散 %3，偏移值 %5</translation>
    </message>
    <message>
        <source>the reference temperature in °C (a bath, a calibrator)</source>
        <translation>参考温度，单位 °C（恒温槽、校准器）</translation>
    </message>
    <message>
        <source>readings that must agree before the mean counts (10)</source>
        <translation>取平均前须一致的读数次数（10）</translation>
    </message>
    <message>
        <source>largest spread of those readings in °C (0.1)</source>
        <translation>这些读数的最大离散，单位 °C（0.1）</translation>
    </message>
    <message>
        <source>seconds to wait for steady readings, before and after writing (60)</source>
        <translation>写入前后各自等待读数稳定的最长秒数（60）</translation>
    </message>
    <message>
        <source>seconds between readings (0.2)</source>
        <translation>两次读数之间的秒数（0.2）</translation>
    </message>
    <message>
        <source>the calibrator&#x27;s resistance in ohms: checks the resistance register too (PT100, PT1000)</source>
        <translation>校准器的电阻值（Ω）：同时检查电阻值寄存器（PT100、PT1000）</translation>
    </message>
    <message>
        <source>show the offset it would write, write nothing</source>
        <translation>只显示将写入的偏移值，不写入</translation>
    </message>
    <message>
        <source>sensor: %1, reference %2</source>
        <translation>传感器：%1，参考温度 %2</translation>
    </message>
    <message>
        <source>before</source>
        <translation>校准前</translation>
    </message>
    <message>
        <source>after</source>
        <translation>校准后</translation>
    </message>
    <message>
        <source>resistance: %1 Ω, calibrator %2 Ω, difference %3 Ω (limit %4 Ω)%5</source>
        <translation>电阻值：%1 Ω，校准器 %2 Ω，相差 %3 Ω（限值 %4 Ω）%5</translation>
    </message>
    <message>
        <source>: differs</source>
        <translation>：不符</translation>
    </message>
    <message>
        <source>offset: %1 -&gt; %2 (written and read back)</source>
        <translation>偏移值：%1 -&gt; %2（已写入并回读）</translation>
    </message>
    <message>
        <source>offset: %1 -&gt; %2 (dry run: not written)</source>
        <translation>偏移值：%1 -&gt; %2（试运行：未写入）</translation>
    </message>
    <message>
        <source>residual: %1</source>
        <translation>残差：%1</translation>
    </message>
    <message>
        <source>residual before: %1</source>
        <translation>校准前残差：%1</translation>
    </message>
    <message>
        <source>before writing</source>
        <translation>写入前</translation>
    </message>
    <message>
        <source>after writing</source>
        <translation>写入后</translation>
    </message>
    <message>
        <source>calibrated: offset %1 written, residual %2</source>
        <translation>校准完成：已写入偏移值 %1，残差 %2</translation>
    </message>
    <message>
        <source>dry run: the offset would be %1 (now %2); nothing written</source>
        <translation>试运行：偏移值将为 %1（当前 %2）；未写入任何内容</translation>
    </message>
    <message>
        <source>the temperature did not settle %1 within %2 s: the last %3 readings spread %4 (--steady %5)%6</source>
        <translation>%1温度在 %2 秒内未稳定：最近 %3 次读数离散 %4（--steady %5）%6</translation>
    </message>
    <message>
        <source>; the offset %1 is written</source>
        <translation>；偏移值 %1 已写入</translation>
    </message>
    <message>
        <source>; nothing written</source>
        <translation>；未写入任何内容</translation>
    </message>
    <message>
        <source>the reference %1 needs an offset of %2, outside the module&#x27;s range %3..%4: nothing written</source>
        <translation>参考温度 %1 需要偏移值 %2，超出模块范围 %3..%4：未写入任何内容</translation>
    </message>
    <message>
        <source>--reference-ohms needs a platinum sensor (PT100, PT1000); the module has %1: nothing written</source>
        <translation>--reference-ohms 需要铂电阻传感器（PT100、PT1000）；模块为 %1：未写入任何内容</translation>
    </message>
    <message>
        <source>offset %1 written, residual %2, but the resistance reads %3 Ω and the calibrator gives %4 Ω (more than %5 Ω apart): check the wiring and the module&#x27;s input</source>
        <translation>已写入偏移值 %1，残差 %2，但电阻值读数为 %3 Ω，校准器为 %4 Ω（相差超过 %5 Ω）：请检查接线和模块输入</translation>
    </message>
    <message>
        <source>offset %1 written, but the residual is %2 (limit %3)</source>
        <translation>已写入偏移值 %1，但残差为 %2（限值 %3）</translation>
    </message>
    <message>
        <source>offset %1 written, but it reads back %2</source>
        <translation>已写入偏移值 %1，但回读为 %2</translation>
    </message>
    <message>
        <source>the module reports a sensor error %1</source>
        <translation>%1模块报告传感器故障</translation>
    </message>
    <message>
        <source>interrupted: the offset %1 is written, the residual not checked</source>
        <translation>已中断：偏移值 %1 已写入，残差未检查</translation>
    </message>
    <message>
        <source>interrupted: nothing written</source>
        <translation>已中断：未写入任何内容</translation>
    </message>
    <message>
        <source>the read of the sensor type</source>
        <translation>读取传感器类型</translation>
    </message>
    <message>
        <source>the read of the offset</source>
        <translation>读取偏移值</translation>
    </message>
    <message>
        <source>the read of the temperature</source>
        <translation>读取温度</translation>
    </message>
    <message>
        <source>the read of the resistance</source>
        <translation>读取电阻值</translation>
    </message>
    <message>
        <source>the write of the offset</source>
        <translation>写入偏移值</translation>
    </message>
    <message>
        <source>%1 failed</source>
        <translation>%1失败</translation>
    </message>
    <message>
        <source>%1: %2 °C, %3 of %4 readings, spread %5 °C</source>
        <translation>%1：%2 °C，第 %3/%4 次读数，离散 %5 °C</translation>
    </message>
    <message>
        <source>writing the offset %1</source>
        <translation>正在写入偏移值 %1</translation>
    </message>
    <message>
        <source>Reads the temperature until it is steady, writes the offset that makes the mean equal the reference (the offset in force counted in), reads again until steady and reports the residual. Exit 5 when the residual is above 0.1 °C or the readings do not settle, 1 when the offset needed is outside -12.8..12.7 °C (nothing is written), 130 after Ctrl-C.</source>
        <translation>读取温度直至稳定，写入使平均值等于参考温度的偏移值（已计入当前偏移值），再次读取直至稳定并报告残差。残差大于 0.1 °C 或读数不稳定时退出码为 5；所需偏移值超出 -12.8..12.7 °C 时为 1（不写入任何内容）；按 Ctrl-C 中止时为 130。</translation>
    </message>
    <message>
        <source>calibrate the offset against a reference temperature: steady readings, offset written, residual checked</source>
        <translation>按参考温度校准偏移值：读数稳定后写入偏移值并检查残差</translation>
    </message>
    <message>
        <source>Passed: the offset was corrected, the residual is within %1</source>
        <translation>合格：偏移值已校正，残差在 %1 以内</translation>
    </message>
    <message>
        <source>Checked only: nothing was written</source>
        <translation>仅检查：未写入任何内容</translation>
    </message>
    <message>
        <source>Not passed: %1</source>
        <translation>不合格：%1</translation>
    </message>
    <message>
        <source>mean %1, spread %2, %3 readings%4</source>
        <translation>平均 %1，离散 %2，%3 次读数%4</translation>
    </message>
    <message>
        <source>, not steady</source>
        <translation>，未稳定</translation>
    </message>
    <message>
        <source>no readings</source>
        <translation>无读数</translation>
    </message>
    <message>
        <source>time in s</source>
        <translation>时间（秒）</translation>
    </message>
    <message>
        <source>reference</source>
        <translation>参考温度</translation>
    </message>
    <message>
        <source>cannot write the certificate %1: %2</source>
        <translation>无法写入证书 %1：%2</translation>
    </message>
    <message>
        <source>TM60-E calibration certificate</source>
        <translation>TM60-E 校准证书</translation>
    </message>
    <message>
        <source>cannot write the certificate %1: the PDF writer failed</source>
        <translation>无法写入证书 %1：PDF 生成失败</translation>
    </message>
    <message>
        <source>%1 (not written)</source>
        <translation>%1（未写入）</translation>
    </message>
    <message>
        <source>not written</source>
        <translation>未写入</translation>
    </message>
    <message>
        <source>Module ID</source>
        <translation>模块 ID</translation>
    </message>
    <message>
        <source>Station</source>
        <translation>站地址</translation>
    </message>
    <message>
        <source>Line settings</source>
        <translation>通信参数</translation>
    </message>
    <message>
        <source>Sensor</source>
        <translation>传感器类型</translation>
    </message>
    <message>
        <source>Reference</source>
        <translation>参考温度</translation>
    </message>
    <message>
        <source>Offset before</source>
        <translation>原偏移值</translation>
    </message>
    <message>
        <source>Offset written</source>
        <translation>写入的偏移值</translation>
    </message>
    <message>
        <source>Before writing</source>
        <translation>写入前</translation>
    </message>
    <message>
        <source>After writing</source>
        <translation>写入后</translation>
    </message>
    <message>
        <source>Residual</source>
        <translation>残差</translation>
    </message>
    <message>
        <source>%1 (limit %2)</source>
        <translation>%1（限值 %2）</translation>
    </message>
    <message>
        <source>%1 before writing</source>
        <translation>写入前 %1</translation>
    </message>
    <message>
        <source>Resistance</source>
        <translation>电阻值</translation>
    </message>
    <message>
        <source>%1 Ω, calibrator %2 Ω (%3)</source>
        <translation>%1 Ω，校准器 %2 Ω（%3）</translation>
    </message>
    <message>
        <source>agrees</source>
        <translation>一致</translation>
    </message>
    <message>
        <source>differs</source>
        <translation>不符</translation>
    </message>
    <message>
        <source>Steady when</source>
        <translation>稳定条件</translation>
    </message>
    <message>
        <source>%1 readings within %2, one every %3 s</source>
        <translation>%1 次读数相差不超过 %2，每 %3 秒一次</translation>
    </message>
    <message>
        <source>Date and time</source>
        <translation>日期和时间</translation>
    </message>
    <message>
        <source>Readings</source>
        <translation>读数</translation>
    </message>
    <message>
        <source>Calibrated by: ____________________</source>
        <translation>校准人：____________________</translation>
    </message>
    <message>
        <source>Signature: ____________________</source>
        <translation>签字：____________________</translation>
    </message>
    <message>
        <source>Made by tm60e-cli; readings of the temperature register (0x0000) in steps of 0.1 °C</source>
        <translation>由 tm60e-cli 生成；读数取自温度寄存器（0x0000），分辨率 0.1 °C</translation>
    </message>
    <message>
        <source>%1: a certificate is a PDF file (FILE.pdf)</source>
        <translation>%1：证书须为 PDF 文件（FILE.pdf）</translation>
    </message>
    <message>
        <source>certificate written to %1</source>
        <translation>证书已写入 %1</translation>
    </message>
    <message>
        <source>the certificate to write (FILE.pdf)</source>
        <translation>要写入的证书（FILE.pdf）</translation>
    </message>
    <message>
        <source>Calibrates as calibrate does and writes a one-page certificate: the module&#x27;s ID, station, line settings, sensor, offset, the readings with a chart, the reference, the residual, date and time. A calibration that does not pass gets its certificate too, saying so.</source>
        <translation>与 calibrate 相同地校准，并写一页证书：模块 ID、站地址、通信参数、传感器类型、偏移值、读数及曲线、参考温度、残差、日期和时间。未通过的校准也生成证书，并注明不合格。</translation>
    </message>
    <message>
        <source>calibrate as calibrate does and write the module&#x27;s calibration certificate (PDF)</source>
        <translation>与 calibrate 相同地校准，并写模块的校准证书（PDF）</translation>
    </message>
    <message>
        <source>calibrating it against %1 °C</source>
        <translation>正在按 %1 °C 校准</translation>
    </message>
    <message>
        <source>module %1, ID %2: certificate written to %3</source>
        <translation>模块 %1，ID %2：证书已写入 %3</translation>
    </message>
    <message>
        <source>with --calibrate: a calibration certificate (PDF) per module in this folder</source>
        <translation>与 --calibrate 一起使用：在此文件夹中为每个模块写一份校准证书（PDF）</translation>
    </message>
    <message>
        <source>--certificates needs --calibrate T</source>
        <translation>--certificates 需要 --calibrate T</translation>
    </message>
    <message>
        <source>--certificates: %1 is no folder that can be written</source>
        <translation>--certificates：%1 不是可写入的文件夹</translation>
    </message>
    <message>
        <source>offset: %1 -&gt; %2 (written, but it reads back %3)</source>
        <translation>偏移值：%1 -&gt; %2（已写入，但回读为 %3）</translation>
    </message>
    <message>
        <source>offset: %1 -&gt; %2 (written, not read back)</source>
        <translation>偏移值：%1 -&gt; %2（已写入，未能回读）</translation>
    </message>
    <message>
        <source>offset: %1 (in force already: not written)</source>
        <translation>偏移值：%1（已生效：未写入）</translation>
    </message>
    <message>
        <source>calibrated: offset %1 in force already (nothing written), residual %2</source>
        <translation>校准完成：偏移值 %1 已生效（未写入任何内容），残差 %2</translation>
    </message>
    <message>
        <source>offset %1 in force already (nothing written), residual %2, but the resistance reads %3 Ω and the calibrator gives %4 Ω (more than %5 Ω apart): check the wiring and the module&#x27;s input</source>
        <translation>偏移值 %1 已生效（未写入任何内容），残差 %2，但电阻值读数为 %3 Ω，校准器为 %4 Ω（相差超过 %5 Ω）：请检查接线和模块输入</translation>
    </message>
    <message>
        <source>offset %1 in force already (nothing written), but the residual is %2 (limit %3)</source>
        <translation>偏移值 %1 已生效（未写入任何内容），但残差为 %2（限值 %3）</translation>
    </message>
    <message>
        <source>%1 (but it reads back %2)</source>
        <translation>%1（但回读为 %2）</translation>
    </message>
    <message>
        <source>%1 (not read back)</source>
        <translation>%1（未能回读）</translation>
    </message>
    <message>
        <source>%1 (in force already: not written)</source>
        <translation>%1（已生效：未写入）</translation>
    </message>
    <message>
        <source>Passed: the offset in force was right, the residual is within %1</source>
        <translation>合格：当前偏移值正确，残差在 %1 以内</translation>
    </message>
</context>
</TS>
