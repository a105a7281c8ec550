<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>CQosPlugin</name>
    <message>
        <source>Please reinstall the Ravost software from the Setup CD.</source>
        <translation>請從安裝光碟重新安裝 Ravost 軟體。</translation>
    </message>
    <message>
        <source>The Named Pipe was not found, please check the plugin.</source>
        <translation>找不到具名管道，請檢查外掛程式。</translation>
    </message>
    <message>
        <source>The connection was refused by the peer. Make sure the server is running, and check that the plugin is running settings are correct.</source>
        <translation>連線遭對方拒絕。請確定伺服器正在執行，並檢查外掛程式設定是否正確。</translation>
    </message>
    <message>
        <source>Error: %1.</source>
        <translation>錯誤：%1。</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>確定</translation>
    </message>
    <message>
        <source>Unknown menu item</source>
        <translation>未知的選單項目</translation>
    </message>
    <message>
        <source>Unknown Message Type</source>
        <translation>未知的訊息類型</translation>
    </message>
    <message>
        <source>Flowvance: </source>
        <translation>Flowvance：</translation>
    </message>
    <message>
        <source>Pending Change</source>
        <translation>變更擱置中</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>啟用</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>停用</translation>
    </message>
    <message>
        <source>separator</source>
        <translation>分隔線</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Missing Arguments</source>
        <translation>缺少引數</translation>
    </message>
    <message>
        <source>-pipe switch missing</source>
        <translation>缺少 -pipe 參數</translation>
    </message>
    <message>
        <source>Ravost</source>
        <translation>Ravost</translation>
    </message>
    <message>
        <source>Flowvance</source>
        <translation>Flowvance</translation>
    </message>
</context>
</TS>
