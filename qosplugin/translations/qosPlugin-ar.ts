<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ar">
<context>
    <name>CQosPlugin</name>
    <message>
        <source>Please reinstall the Ravost software from the Setup CD.</source>
        <translation>يرجى إعادة تثبيت برنامج Ravost من القرص المضغوط للإعداد.</translation>
    </message>
    <message>
        <source>The Named Pipe was not found, please check the plugin.</source>
        <translation>لم يتم العثور على الأنبوب المسمى، يرجى التحقق من المكون الإضافي.</translation>
    </message>
    <message>
        <source>The connection was refused by the peer. Make sure the server is running, and check that the plugin is running settings are correct.</source>
        <translation>رفض الطرف الآخر الاتصال. تأكد من أن الخادم قيد التشغيل، وتحقق من صحة إعدادات المكون الإضافي.</translation>
    </message>
    <message>
        <source>Error: %1.</source>
        <translation>خطأ: %1.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>موافق</translation>
    </message>
    <message>
        <source>Unknown menu item</source>
        <translation>عنصر قائمة غير معروف</translation>
    </message>
    <message>
        <source>Unknown Message Type</source>
        <translation>نوع رسالة غير معروف</translation>
    </message>
    <message>
        <source>Flowvance: </source>
        <translation>Flowvance: </translation>
    </message>
    <message>
        <source>Pending Change</source>
        <translation>تغيير معلق</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>غير معروف</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>متوقف</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>تمكين</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>تعطيل</translation>
    </message>
    <message>
        <source>separator</source>
        <translation>فاصل</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Missing Arguments</source>
        <translation>وسيطات مفقودة</translation>
    </message>
    <message>
        <source>-pipe switch missing</source>
        <translation>المفتاح -pipe مفقود</translation>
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
