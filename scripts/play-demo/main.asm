; The small game that ./scripts/play runs until the sample game exists: two pages of text, each
; ended by a click (Enter, the left button), then the script waits for the window to close.
.label START
    Text "LUMAREN Player"
    Cmd 0x1105
    Text "Enter or a click went on to this page. Close the window to end."
    Cmd 0x1105
loop:
    Cmd 0x1206
    Jump @loop
