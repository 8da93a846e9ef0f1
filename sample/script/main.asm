; 岬の灯台 — the sample game's story. Written in UTF-8; the builder converts it to Shift-JIS
; before it assembles it. Layers: 0 the background, 10-12 the characters (left, centre, right),
; 30 the fireflies, 200 the message window (shown with frame 0). Frame 0 holds the text, frame 1
; the speaker's name.
.label START
    Cmd 0x1302, 1                        ; saving and loading allowed
    Cmd 0x1281, 1                        ; the submenu keys work
    Cmd 0x1301, "0", "0"                 ; the slot's story picture: 11_salosto000
    ; the frames: the name plate and the text
    Cmd 0x1020, 1
    Cmd 0x1011, 56, 432, 300, 30
    Cmd 0x100e, 20
    Cmd 0x1020, 0
    Cmd 0x1011, 56, 468, 690, 112
    Cmd 0x100e, 24
    Cmd 0x1005, 150                      ; line height in percent of the font size (room for ruby)
    ; the backlog
    Cmd 0x1084, 60, 60, 680, 480
    ; speakers: number, colour, name, the frame of the name
    Cmd 0x2101, 0, 0xC0E0FF, "澪", 1
    Cmd 0x2101, 1, 0xC0FFC8, "湊", 1
    Cmd 0x2101, 2, 0xFFD8B0, "灯子", 1
    Cmd 0x2101, 9, 0xFFFFFF, "", 1       ; the narrator has no name
    ; transition styles: 20 a mask wipe, 21 a cross-fade, 22 slices, 23 a push to the right
    Cmd 0x1581, 20, 13, 1200, "image.pak\\mask_diagonal.bmp"
    Cmd 0x1581, 21, 1, 500
    Cmd 0x1581, 22, 9, 800
    Cmd 0x1581, 23, 14, 800
    Cmd 0x1581, 24, 13, 1000, "image.pak\\mask_radial.bmp"
    ; the fireflies' definition
    Cmd 0x15c0, 1, "image.pak\\hotaru.wsd"
    ; the opening movie; a click ends it
    Cmd 0x16a0, "movie\\op.avi", 2

; ---- 1: the room in the morning ----
    Cmd 0x1508, 0, "image.pak\\bg_room.png", 21
    Cmd 0x1501, 200, "image.pak\\msgwin.argb", 10, 424, 0
    Cmd 0x150e, 200, 0, 1
    Cmd 0x1681, "bgm\\bgm02.ogg", 1
    ReadPointSnap1 0
    Cmd 0x2100, 9
    Text "夏休みの最後の朝。窓の外には、いつもと同じ海が光っていた。"
    Cmd 0x1105
    Cmd 0x1501, 11, "image.pak\\mio_normal.argb", 250, 70, 21
    ReadPointSnap1 1
    Cmd 0x2100, 0
    Cmd 0x1620, "voice\\mio001.wav"
    Text "「ねえ、あの\\r(とう-だい)灯台、まだ光ってるのかな」"
    Cmd 0x1105
    Cmd 0x1501, 11, "image.pak\\mio_smile.argb", 250, 70, 0
    ReadPointSnap1 2
    Cmd 0x2100, 0
    Cmd 0x1620, "voice\\mio002.ogg"
    Text "「行ってみようよ、\\r(みさき)岬の先まで」"
    Cmd 0x1105

; ---- 2: the sea, by a mask wipe ----
    Cmd 0x1502, 11, 21
    Cmd 0x1508, 0, "image.pak\\bg_sea.png", 20
    Cmd 0x1601, 0, "sound.pak\\se_wave.ogg", 1
    Cmd 0x1501, 10, "image.pak\\mio_normal.argb", 60, 70, 21
    Cmd 0x1501, 12, "image.pak\\minato_normal.argb", 440, 70, 21
    ReadPointSnap1 3
    Cmd 0x2100, 9
    Text "浜には\\r(みなと)湊が待っていた。手には古い地図を持っている。"
    Cmd 0x1105
    ReadPointSnap1 4
    Cmd 0x2100, 1
    Cmd 0x1620, "voice\\minato001.ogg"
    Text "「浜辺のほうが、\\r(ゆう-ひ)夕日がきれいだぞ」"
    Cmd 0x1105
    Cmd 0x1301, "1", "1"
    ReadPointSnap1 5
    Cmd 0x2100, 9
    Text "どちらへ行こう。"
    Cmd 0x1104
    Cmd 0x1186
    Cmd 0x1187, 1, "岬の灯台へ行く"
    Cmd 0x1187, 2, "浜辺を歩く"
    Cmd 0x1188
    Landing
    VarGInt 1                            ; route = $SELECT
    VarGInt -2
    Assign
    Pop
    Cmd 0x1002
    VarGInt 1
    PushInt 1
    Eq
    JumpIfZero @beach

; ---- 3a: the lighthouse, by slices ----
    Cmd 0x1301, "2", "1"
    Cmd 0x1602, 0
    Cmd 0x1502, 10, 21
    Cmd 0x1502, 12, 21
    Cmd 0x1508, 0, "image.pak\\bg_dawn.png", 22
    Cmd 0x1501, 11, "image.pak\\toko_smile.argb", 250, 70, 21
    Cmd 0x1681, "bgm\\bgm03.ogg", 1
    ReadPointSnap1 6
    Cmd 0x2100, 2
    Cmd 0x1620, "voice\\toko001.ogg"
    Text "「ようこそ。灯台守の\\r(まご)孫の、灯子です」"
    Cmd 0x1105
    Cmd 0x1502, 11, 21
    Cmd 0x15b0, 10101
    Cmd 0x1508, 0, "image.pak\\ev01.png", 21
    ReadPointSnap1 7
    Cmd 0x2100, 9
    Text "らせん階段の上で、大きなレンズが朝日を受けて虹色に光った。"
    Cmd 0x1105
    Jump @night

; ---- 3b: the beach at sunset, pushed in from the left ----
beach:
    Cmd 0x1301, "2", "2"
    Cmd 0x1502, 10, 21
    Cmd 0x1508, 0, "image.pak\\bg_sunset.png", 23
    Cmd 0x1501, 12, "image.pak\\minato_smile.argb", 440, 70, 21
    ReadPointSnap1 8
    Cmd 0x2100, 1
    Text "「ほら、言っただろ。ここから見る夕日は\\r(とく-べつ)特別なんだ」"
    Cmd 0x1105
    Cmd 0x1502, 12, 21
    Cmd 0x15b0, 10102
    Cmd 0x1508, 0, "image.pak\\ev02.png", 21
    ReadPointSnap1 9
    Cmd 0x2100, 9
    Text "波の音だけが、ふたりの間をゆっくりと行き来していた。"
    Cmd 0x1105

; ---- 4: night, by a round wipe; the fireflies ----
night:
    Cmd 0x1301, "3", "1"
    Cmd 0x1602, 0
    Cmd 0x1508, 0, "image.pak\\bg_night.png", 24
    Cmd 0x1501, 30, "image.pak\\hotaru.wsd", 368, 220, 21
    Cmd 0x1681, "bgm\\bgm04.ogg", 1
    Cmd 0x1601, 1, "sound.pak\\se_bell.wav", 0
    Cmd 0x1501, 11, "image.pak\\toko_normal.argb", 250, 70, 21
    ReadPointSnap1 10
    Cmd 0x2100, 2
    Cmd 0x1620, "voice\\toko002.ogg"
    Text "「この光は、毎晩だれかを待っているんです」"
    Cmd 0x1105
    Cmd 0x1501, 11, "image.pak\\toko_sad.argb", 250, 70, 0
    ReadPointSnap1 11
    Cmd 0x2100, 9
    Text "灯台の光が海をひとなでして、また遠くへ帰っていった。"
    Cmd 0x1104
    Text "——おしまい。"
    Cmd 0x1105

; ---- the end: the flags of the title and the extras ----
    VarCInt 0                            ; @clear = 1
    PushInt 1
    Assign
    Pop
    VarCInt 1                            ; @ch_clear[$selchar] = 1
    VarGInt 0
    Index
    PushInt 1
    Assign
    Pop
    VarCInt 4                            ; @hscene[9 x $selchar + route - 1] = 1
    VarGInt 0
    PushInt 9
    Mul
    VarGInt 1
    Add
    PushInt 1
    Sub
    Index
    PushInt 1
    Assign
    Pop
    Cmd 0x1682, 2, 1000
    Cmd 0x1502, 11, 21
    Cmd 0x1502, 30, 21
    Cmd 0x1101, 1000
