0 s 56 24
0 i mw_53.png 0 0
