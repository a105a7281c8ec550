<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name>CQosPlugin</name>
    <message>
        <source>Please reinstall the Ravost software from the Setup CD.</source>
        <translation>セットアップ CD から Ravost ソフトウェアを再インストールしてください。</translation>
    </message>
    <message>
        <source>The Named Pipe was not found, please check the plugin.</source>
        <translation>名前付きパイプが見つかりません。プラグインを確認してください。</translation>
    </message>
    <message>
        <source>The connection was refused by the peer. Make sure the server is running, and check that the plugin is running settings are correct.</source>
        <translation>接続が相手側に拒否されました。サーバーが実行中であることを確認し、プラグインの設定が正しいことを確認してください。</translation>
    </message>
    <message>
        <source>Error: %1.</source>
        <translation>エラー: %1。</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Unknown menu item</source>
        <translation>不明なメニュー項目</translation>
    </message>
    <message>
        <source>Unknown Message Type</source>
        <translation>不明なメッセージの種類</translation>
    </message>
    <message>
        <source>Flowvance: </source>
        <translation>Flowvance: </translation>
    </message>
    <message>
        <source>Pending Change</source>
        <translation>変更を保留中</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>不明</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>オフ</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>有効にする</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>無効にする</translation>
    </message>
    <message>
        <source>separator</source>
        <translation>区切り線</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Missing Arguments</source>
        <translation>引数がありません</translation>
    </message>
    <message>
        <source>-pipe switch missing</source>
        <translation>-pipe スイッチがありません</translation>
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
