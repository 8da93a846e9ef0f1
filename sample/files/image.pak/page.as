0 s 32 32
0 i cur_page0.png 0 0
150 i cur_page1.png 0 0
300 i cur_page2.png 0 0
450 i cur_page3.png 0 0
600 j 0
