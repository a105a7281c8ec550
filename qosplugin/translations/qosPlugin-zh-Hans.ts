<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CQosPlugin</name>
    <message>
        <source>Please reinstall the Ravost software from the Setup CD.</source>
        <translation>请从安装光盘重新安装 Ravost 软件。</translation>
    </message>
    <message>
        <source>The Named Pipe was not found, please check the plugin.</source>
        <translation>找不到命名管道，请检查插件。</translation>
    </message>
    <message>
        <source>The connection was refused by the peer. Make sure the server is running, and check that the plugin is running settings are correct.</source>
        <translation>连接被对方拒绝。请确保服务器正在运行，并检查插件设置是否正确。</translation>
    </message>
    <message>
        <source>Error: %1.</source>
        <translation>错误：%1。</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Unknown menu item</source>
        <translation>未知菜单项</translation>
    </message>
    <message>
        <source>Unknown Message Type</source>
        <translation>未知消息类型</translation>
    </message>
    <message>
        <source>Flowvance: </source>
        <translation>Flowvance：</translation>
    </message>
    <message>
        <source>Pending Change</source>
        <translation>更改待定</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>启用</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>禁用</translation>
    </message>
    <message>
        <source>separator</source>
        <translation>分隔符</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Missing Arguments</source>
        <translation>缺少参数</translation>
    </message>
    <message>
        <source>-pipe switch missing</source>
        <translation>缺少 -pipe 开关</translation>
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
