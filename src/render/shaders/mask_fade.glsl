// ps_2_0
// The rule transition: texture 0 is the new picture (t0), texture 1 the rule image (t1). The
// picture's colour with alpha (c1.x - rule red) x c0.x; the output clamps it to 0..1.
void main() {
  vec4 picture = texture(s0, t0.xy);
  float rule = texture(s1, t1.xy).r;
  oC0 = vec4(picture.rgb, clamp((c[1].x - rule) * c[0].x, 0.0, 1.0));
}
