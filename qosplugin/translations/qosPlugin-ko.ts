<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko">
<context>
    <name>CQosPlugin</name>
    <message>
        <source>Please reinstall the Ravost software from the Setup CD.</source>
        <translation>설치 CD에서 Ravost 소프트웨어를 다시 설치하십시오.</translation>
    </message>
    <message>
        <source>The Named Pipe was not found, please check the plugin.</source>
        <translation>명명된 파이프를 찾을 수 없습니다. 플러그인을 확인하십시오.</translation>
    </message>
    <message>
        <source>The connection was refused by the peer. Make sure the server is running, and check that the plugin is running settings are correct.</source>
        <translation>상대방이 연결을 거부했습니다. 서버가 실행 중인지 확인하고 플러그인 설정이 올바른지 확인하십시오.</translation>
    </message>
    <message>
        <source>Error: %1.</source>
        <translation>오류: %1.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>확인</translation>
    </message>
    <message>
        <source>Unknown menu item</source>
        <translation>알 수 없는 메뉴 항목</translation>
    </message>
    <message>
        <source>Unknown Message Type</source>
        <translation>알 수 없는 메시지 유형</translation>
    </message>
    <message>
        <source>Flowvance: </source>
        <translation>Flowvance: </translation>
    </message>
    <message>
        <source>Pending Change</source>
        <translation>변경 보류 중</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>알 수 없음</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>꺼짐</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>사용</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>사용 안 함</translation>
    </message>
    <message>
        <source>separator</source>
        <translation>구분선</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Missing Arguments</source>
        <translation>인수 누락</translation>
    </message>
    <message>
        <source>-pipe switch missing</source>
        <translation>-pipe 스위치가 없습니다</translation>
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
