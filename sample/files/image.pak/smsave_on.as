0 s 56 24
0 i mw_82.png 0 0
